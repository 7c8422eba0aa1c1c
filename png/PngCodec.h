// The codec's chief header: everything an embedding program needs to load,
// inspect and save PNG documents. It and every header it includes are
// installed; the codec's kernels, pipelines and zlib plumbing are not.
#pragma once

#include "platform/Exceptions.h"
#include "platform/FileStreams.h"
#include "platform/Streams.h"
#include "png/Chunk.h"
#include "png/ChunkRegistry.h"
#include "png/PngErrors.h"
#include "png/PngLists.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/chunks/ChunkTextual.h"
#include "png/chunks/ChunkgAMA.h"
#include "png/chunks/ChunktIME.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
