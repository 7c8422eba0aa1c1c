// Start-up and shut-down of the codec: the chunk class registry is filled and
// the document class is registered as the handler of ".png" files before
// main runs, and both registrations are undone when the process ends.
#include "png/ChunkRegistry.h"
#include "png/PngObject.h"

namespace lumivane {
namespace {

struct TCodecUnit {
    TCodecUnit() {
        RegisterStandardChunks();
        RegisterFileFormat("PNG", "Portable Network Graphics", TPNGObject::GraphicClass);
    }
    ~TCodecUnit() {
        UnregisterGraphicClass(TPNGObject::GraphicClass);
        ReleaseChunkClasses();
    }
};

}  // namespace

void StartCodec() { static TCodecUnit unit; }

namespace {
const bool CodecStartedBeforeMain = (StartCodec(), true);
}  // namespace

}  // namespace lumivane
