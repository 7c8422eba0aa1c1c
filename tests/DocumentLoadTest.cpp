// Loading, saving and copying a document's chunk sequence: the admission
// rules, every load error with its kind and text, and what the chunk list
// holds after each.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

using namespace std::string_view_literals;

// Ihdr, Idat and Iend together load without error, as later tests show. Idat compresses a zero
// filter byte and one sample byte.
Bytes Ihdr() { return MakeChunk("IHDR", HeaderData(1, 1, 8, 0)); }
Bytes Idat() { return MakeChunk("IDAT", ZlibCompress({0, 0x80})); }
Bytes Iend() { return MakeChunk("IEND", {}); }
// The nine data bytes are laid out as in the PNG format's pHYs chunk: two 4-byte big-endian
// numbers and a unit byte.
Bytes Phys() { return MakeChunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}); }

// Loads bytes into a fresh document and calls check with the raised error.
template <class TError>
void ExpectLoadError(const Bytes& file, const char* message, const std::vector<std::string>& listAfter) {
    // The expected kind is caught first. Any other Exception is reported with its class name, and
    // a ReadPng that returns without throwing fails too.
    TPNGObject document;
    TMemoryStream stream(file);
    try {
        document.ReadPng(stream);
        FAIL() << "no error raised";
    } catch (const TError& error) {
        EXPECT_EQ(error.Message(), message);
    } catch (const Exception& error) {
        FAIL() << "raised " << error.ClassName() << ": " << error.Message();
    }
    // Whatever was raised, the chunk list is then checked by type and by ItemCount, showing how
    // much of the file was kept.
    EXPECT_EQ(DocumentChunkTypes(document), listAfter);
    EXPECT_EQ(document.ChunkList.ItemCount, static_cast<std::int32_t>(listAfter.size()));
}

TEST(DocumentLoad, ErrorKindsTextsAndRemainingChunks) {
    const Bytes signatureOnly = PngFile({});
    Bytes badSignature = PngFile({Ihdr(), Idat(), Iend()});
    // Byte 1 is the signature's second byte; changing it alone makes the header invalid.
    badSignature[1] = 'p';

    ExpectLoadError<EPNGInvalidFileHeader>({}, PngMessages::InvalidFileHeader, {});
    // Seven bytes are one short of the 8-byte signature, which counts as a bad header, not as an
    // early end.
    ExpectLoadError<EPNGInvalidFileHeader>(Bytes(signatureOnly.begin(), signatureOnly.begin() + 7),
                                           PngMessages::InvalidFileHeader, {});
    ExpectLoadError<EPNGInvalidFileHeader>(badSignature, PngMessages::InvalidFileHeader, {});
    // A whole signature followed by nothing is an early end instead.
    ExpectLoadError<EPngUnexpectedEnd>(signatureOnly, PngMessages::UnexpectedEnd, {});
    // A first chunk other than IHDR is refused and not kept, whether it is IEND, IDAT or pHYs.
    ExpectLoadError<EPNGIHDRNotFirst>(PngFile({Iend()}), PngMessages::IhdrNotFirst, {});
    ExpectLoadError<EPNGIHDRNotFirst>(PngFile({Idat(), Ihdr(), Iend()}), PngMessages::IhdrNotFirst, {});
    ExpectLoadError<EPNGIHDRNotFirst>(PngFile({Phys(), Ihdr(), Idat(), Iend()}), PngMessages::IhdrNotFirst, {});
    // Chunks read before the error stay listed: both chunks when IEND is missing, and IHDR and
    // IEND when there is no IDAT.
    ExpectLoadError<EPngUnexpectedEnd>(PngFile({Ihdr(), Idat()}), PngMessages::UnexpectedEnd, {"IHDR", "IDAT"});
    ExpectLoadError<EPNGNoImageData>(PngFile({Ihdr(), Iend()}), PngMessages::NoImageData, {"IHDR", "IEND"});
    // ABCD starts with an upper-case letter, which PNG treats as critical. Reading stops there,
    // with the chunk kept.
    ExpectLoadError<EPNGUnknownCriticalChunk>(PngFile({Ihdr(), MakeChunk("ABCD", {1, 2}), Idat(), Iend()}),
                                              PngMessages::UnknownCriticalChunk, {"IHDR", "ABCD"});
    // The third MakeChunk argument leaves this tEXt chunk with a CRC that fails the check; the
    // chunk still stays listed.
    ExpectLoadError<EPngInvalidCRC>(PngFile({Ihdr(), MakeChunk("tEXt", AsBytes("a\0b"sv), 1), Idat(), Iend()}),
                                    PngMessages::InvalidCrc, {"IHDR", "tEXt"});
    ExpectLoadError<EPngInvalidIHDR>(PngFile({MakeChunk("IHDR", Bytes(12, 0)), Idat(), Iend()}),
                                     PngMessages::InvalidIhdr, {"IHDR"});
}

// The unknown critical chunk is kept as a plain TChunk with no body read.
TEST(DocumentLoad, UnknownCriticalChunkIsKeptUnread) {
    TPNGObject document;
    TMemoryStream stream(PngFile({Ihdr(), MakeChunk("ABCD", {1, 2, 3}), Idat(), Iend()}));
    EXPECT_THROW(document.ReadPng(stream), EPNGUnknownCriticalChunk);
    ASSERT_EQ(document.ChunkList.ItemCount, 2);
    const TChunk* unknown = document.ChunkList.ItemAt(1);
    EXPECT_EQ(&unknown->ClassType(), &TChunk::Class);
    EXPECT_EQ(unknown->BodySize, 0);
}

TEST(DocumentLoad, FileEndingInsideALengthOrTypeFails) {
    const Bytes whole = PngFile({Ihdr(), Idat(), Iend()});
    // Cut inside the IEND chunk's length field and inside its type field.
    for (std::size_t cut : {whole.size() - 11, whole.size() - 6}) {
        SCOPED_TRACE(cut);
        Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        TPNGObject document;
        TMemoryStream stream(truncated);
        EXPECT_THROW(document.ReadPng(stream), EPngUnexpectedEnd);
        EXPECT_EQ(DocumentChunkTypes(document), (std::vector<std::string>{"IHDR", "IDAT"}));
    }
}

TEST(DocumentLoad, AdmissionRulesKeepDropAndSkip) {
    // cHRM is dropped, a second run of IDAT chunks after another chunk is
    // skipped, unknown ancillary chunks and chunks whose first type byte is
    // zero stay in place, and bytes after IEND are never read.
    const Bytes chrm = MakeChunk("cHRM", Bytes(32, 1));
    // The type is given an explicit length of 4 because a plain string literal would end at the
    // zero byte.
    const Bytes zeroFirst = MakeChunk(std::string_view("\0abc", 4), {9, 9});
    Bytes file = PngFile({Ihdr(), chrm, Phys(), Idat(), MakeChunk("tEXt", AsBytes("k\0v"sv)),
                          MakeChunk("IDAT", {0xDE, 0xAD}), zeroFirst, Iend()});
    const Bytes trailing = AsBytes("trailing garbage that is not a chunk");
    file.insert(file.end(), trailing.begin(), trailing.end());

    // LoadDocument succeeds, so none of these chunks, nor the trailing bytes, makes the load fail.
    auto document = LoadDocument(file);
    EXPECT_EQ(DocumentChunkTypes(*document),
              (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "tEXt", std::string("\0abc", 4), "IEND"}));
    // The last entry is a real IEND chunk, not a plain TChunk.
    EXPECT_EQ(&document->ChunkList.ItemAt(5)->ClassType(), &TChunkIEND::Class);

    const Bytes saved = SaveDocument(*document);
    const auto types = ChunkTypes(saved);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "tEXt", std::string("\0abc", 4), "IEND"}));
    const auto chunks = SplitChunks(saved);
    // Rebuilding a saved chunk from its type and data gives the original bytes, CRC included.
    EXPECT_EQ(MakeChunk(chunks[1].Type, chunks[1].Data), Phys());
    EXPECT_EQ(MakeChunk(chunks[4].Type, chunks[4].Data), zeroFirst);
    // The saved file ends with IEND, so the trailing bytes are not written back.
    EXPECT_EQ(Bytes(saved.end() - 12, saved.end()), Iend());
}

TEST(DocumentLoad, SkippedChunksWithImpossibleLengthsEndTheFile) {
    // A skipped chunk's length moves the reader forward only, even with its
    // top bit set; the file then ends without IEND.
    Bytes chrm = MakeChunk("cHRM", Bytes(32, 1));
    // The length is the chunk's first four bytes. 0xFFFFFFF4, with its top bit set, sends the
    // skipping reader past the file's end, and cHRM itself is never listed.
    StoreBigEndian32(chrm.data(), 0xFFFFFFF4u);
    ExpectLoadError<EPngUnexpectedEnd>(PngFile({Ihdr(), chrm, Idat(), Iend()}), PngMessages::UnexpectedEnd, {"IHDR"});
}

TEST(DocumentLoad, HugeChunkLengthsAreCutShortWithoutAllocating) {
    Bytes text = MakeChunk("tEXt", AsBytes("k\0v"sv));
    // 0x7FFFFFF0 lies far past the file's end. The data read falls short and fails the CRC, and
    // the chunk stays listed.
    StoreBigEndian32(text.data(), 0x7FFFFFF0u);
    ExpectLoadError<EPngInvalidCRC>(PngFile({Ihdr(), text, Idat(), Iend()}), PngMessages::InvalidCrc, {"IHDR", "tEXt"});
    Bytes ancillary = MakeChunk("prIv", {1});
    // An ancillary chunk's length with the top bit set gives the same CRC error.
    StoreBigEndian32(ancillary.data(), 0x80000001u);
    ExpectLoadError<EPngInvalidCRC>(PngFile({Ihdr(), ancillary, Idat(), Iend()}), PngMessages::InvalidCrc,
                                    {"IHDR", "prIv"});
}

// One IHDR, 37 tEXt chunks with key k and texts 0 to 36, one IDAT and one IEND make 40 entries,
// none of them null.
TEST(DocumentLoad, ManyChunksGrowTheListBeyondItsReserve) {
    std::vector<Bytes> chunks{Ihdr()};
    for (int i = 0; i < 37; ++i) {
        std::string text("k\0", 2);
        text += std::to_string(i);
        chunks.push_back(MakeChunk("tEXt", AsBytes(text)));
    }
    chunks.push_back(Idat());
    chunks.push_back(Iend());
    auto document = LoadDocument(PngFile(chunks));
    EXPECT_EQ(document->ChunkList.ItemCount, 40);
    for (std::int32_t i = 0; i < 40; ++i) EXPECT_NE(document->ChunkList.ItemAt(i), nullptr);
}

// A failed second load leaves the document empty, with no header to give a width.
TEST(DocumentLoad, ReloadDiscardsThePreviousContent) {
    auto document = LoadDocument(PngFile({Ihdr(), Phys(), Idat(), Iend()}));
    TMemoryStream broken(AsBytes("not a png"));
    EXPECT_THROW(document->ReadPng(broken), EPNGInvalidFileHeader);
    EXPECT_TRUE(document->IsEmpty());
    EXPECT_EQ(document->PixelWidth(), 0);
}

// A fresh document has no chunks. Its header queries give zero, except HeaderChunk, which raises.
TEST(Document, EmptyDocumentQueries) {
    TPNGObject document;
    EXPECT_TRUE(document.IsEmpty());
    EXPECT_FALSE(document.HasHeaderChunk());
    EXPECT_EQ(document.PixelWidth(), 0);
    EXPECT_EQ(document.PixelHeight(), 0);
    try {
        document.HeaderChunk();
        FAIL() << "no error raised";
    } catch (const EPNGHeaderNotPresent& error) {
        EXPECT_EQ(error.Message(), PngMessages::HeaderNotPresent);
    }
    std::int32_t size = -1, distance = -1;
    // With no header, RowGeometry sets both outputs to 0.
    document.RowGeometry(size, distance);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(distance, 0);
    // The defaults are row filters 2, deflate level 7, a data chunk limit of 65535 and interlace
    // mode 0.
    EXPECT_EQ(document.RowFilters, 2);
    EXPECT_EQ(document.DeflateLevel, 7);
    EXPECT_EQ(document.DataChunkLimit(), 65535u);
    EXPECT_EQ(document.InterlaceMode, 0);
    // A document saved without loading holds the signature only.
    EXPECT_EQ(SaveDocument(document), Bytes(PngSignature, PngSignature + 8));
}

TEST(Document, ListNotStartingWithAHeaderIsNotEmptyButHasNoHeader) {
    TPNGObject document;
    // Appending IEND directly gives a list with no header chunk first.
    document.ChunkList.Append(new TChunkIEND(&document));
    EXPECT_FALSE(document.IsEmpty());
    EXPECT_FALSE(document.HasHeaderChunk());
    EXPECT_EQ(document.PixelWidth(), 0);
    EXPECT_THROW(document.HeaderChunk(), EPNGHeaderNotPresent);
    // Asking that chunk for its document header raises EInvalidCast, not EPNGHeaderNotPresent.
    EXPECT_THROW(document.ChunkList.ItemAt(0)->DocumentHeader(), EInvalidCast);
}

TEST(Document, DataChunkLimitIsKeptBetween65535AndThePngLengthLimit) {
    TPNGObject document;
    // Values below 65535 are raised to it and values above 2147483647, the PNG chunk length limit,
    // are lowered to it, e.g. 1000 is stored as 65535 and 0xFFFFFFFF as 2147483647.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{{0, 65535},
                                                                     {1000, 65535},
                                                                     {65534, 65535},
                                                                     {65535, 65535},
                                                                     {100000, 100000},
                                                                     {2147483647u, 2147483647u},
                                                                     {2147483648u, 2147483647u},
                                                                     {0xFFFFFFFFu, 2147483647u}};
    for (const auto& [given, stored] : cases) {
        document.SetDataChunkLimit(given);
        EXPECT_EQ(document.DataChunkLimit(), stored) << given;
    }
}

TEST(Document, CopyKeepsSettingsAndChunksButNotTheGammaMaps) {
    // The source holds a gAMA chunk, yet the copy's gamma map is expected to stay the identity.
    auto source = LoadDocument(PngFile({Ihdr(), MakeChunk("gAMA", {0, 0, 0xB1, 0x8F}), Phys(), Idat(), Iend()}));
    // Each setting is changed from its default, so the copy can be seen to take it.
    source->RowFilters = 16;
    source->DeflateLevel = 3;
    source->SetDataChunkLimit(123456);
    source->InterlaceMode = 1;

    TPNGObject copy;
    copy.TakeFrom(source.get());
    EXPECT_EQ(copy.RowFilters, 16);
    EXPECT_EQ(copy.DeflateLevel, 3);
    EXPECT_EQ(copy.DataChunkLimit(), 123456u);
    EXPECT_EQ(copy.InterlaceMode, 1);
    ASSERT_EQ(DocumentChunkTypes(copy), DocumentChunkTypes(*source));
    // Chunks are copied as the same classes, and each copy belongs to the new document.
    for (std::int32_t i = 0; i < copy.ChunkList.ItemCount; ++i) {
        EXPECT_EQ(&copy.ChunkList.ItemAt(i)->ClassType(), &source->ChunkList.ItemAt(i)->ClassType());
        EXPECT_EQ(copy.ChunkList.ItemAt(i)->Document, &copy);
    }
    const TChunk* phys = copy.ChunkList.ItemAt(2);
    EXPECT_EQ(Bytes(phys->Body, phys->Body + phys->BodySize), SplitChunks(PngFile({Phys()}))[0].Data);
    // GammaMap[i] is i for all 256 entries of the copy.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(copy.GammaMap[i], i);
    EXPECT_EQ(copy.PixelWidth(), 1);
    // The copy saves to the same chunk sequence as the source.
    EXPECT_EQ(ChunkTypes(SaveDocument(copy)), ChunkTypes(SaveDocument(*source)));
}

TEST(Document, CopyOntoItselfKeepsTheDocument) {
    auto document = LoadDocument(PngFile({Ihdr(), Phys(), Idat(), Iend()}));
    // Copying a document onto itself leaves its four chunks in place.
    document->CopyDocument(*document);
    EXPECT_EQ(DocumentChunkTypes(*document), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
}

// TakeFrom accepts only another TPNGObject; the message names both classes.
TEST(Document, AssigningFromAnotherKindOfObjectIsRefused) {
    struct TOther : TPersistent {
        const char* ClassName() const noexcept override { return "TOther"; }
    } other;
    TPNGObject document;
    try {
        document.TakeFrom(&other);
        FAIL() << "no error raised";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a TOther to a TPNGObject");
    }
    // A null source is refused with the same error kind.
    EXPECT_THROW(document.TakeFrom(nullptr), EConvertError);
}

// The error kinds derive from Exception but not from EPngError, so a handler for EPngError does
// not catch the others.
TEST(ErrorKinds, AreSiblingsOfOneAnother) {
    static_assert(std::is_base_of_v<Exception, EPngInvalidCRC>);
    static_assert(!std::is_base_of_v<EPngError, EPngInvalidCRC>);
    static_assert(!std::is_base_of_v<EPngError, EPNGHeaderNotPresent>);
    // Handling EPngError alone does not handle another kind.
    bool handledAsPngError = false;
    // The inner EPngError handler lets the invalid-CRC error pass to the outer one, which sees its
    // own class name.
    try {
        try {
            ThrowPngError(TPngErrorKind::EPngInvalidCRC, PngMessages::InvalidCrc);
        } catch (const EPngError&) {
            handledAsPngError = true;
        }
    } catch (const EPngInvalidCRC& error) {
        EXPECT_STREQ(error.ClassName(), "EPngInvalidCRC");
    }
    EXPECT_FALSE(handledAsPngError);
}

// ThrowPngError raises the class matching each of the 16 kinds, with the given text and a nonzero
// raise address.
TEST(ErrorKinds, EachKindCarriesItsNameAndText) {
    struct Case {
        TPngErrorKind Kind;
        const char* Name;
    };
    const std::vector<Case> cases{
        {TPngErrorKind::EPNGOutMemory, "EPNGOutMemory"},
        {TPngErrorKind::EPngError, "EPngError"},
        {TPngErrorKind::EPngUnexpectedEnd, "EPngUnexpectedEnd"},
        {TPngErrorKind::EPngInvalidCRC, "EPngInvalidCRC"},
        {TPngErrorKind::EPngInvalidIHDR, "EPngInvalidIHDR"},
        {TPngErrorKind::EPNGMissingMultipleIDAT, "EPNGMissingMultipleIDAT"},
        {TPngErrorKind::EPNGZLIBError, "EPNGZLIBError"},
        {TPngErrorKind::EPNGInvalidPalette, "EPNGInvalidPalette"},
        {TPngErrorKind::EPNGInvalidFileHeader, "EPNGInvalidFileHeader"},
        {TPngErrorKind::EPNGIHDRNotFirst, "EPNGIHDRNotFirst"},
        {TPngErrorKind::EPNGSizeExceeds, "EPNGSizeExceeds"},
        {TPngErrorKind::EPNGUnknownCriticalChunk, "EPNGUnknownCriticalChunk"},
        {TPngErrorKind::EPNGUnknownCompression, "EPNGUnknownCompression"},
        {TPngErrorKind::EPNGUnknownInterlace, "EPNGUnknownInterlace"},
        {TPngErrorKind::EPNGNoImageData, "EPNGNoImageData"},
        {TPngErrorKind::EPNGHeaderNotPresent, "EPNGHeaderNotPresent"},
    };
    for (const auto& c : cases) {
        try {
            ThrowPngError(c.Kind, "some text");
        } catch (const Exception& error) {
            EXPECT_STREQ(error.ClassName(), c.Name);
            EXPECT_EQ(error.Message(), "some text");
            EXPECT_NE(error.RaiseAddress(), 0u);
        }
    }
    // Texts with their exact bytes, where a slip is easy to make.
    EXPECT_EQ(std::string(PngMessages::IhdrNotFirst),
              "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk "
              "is not the first)");
    EXPECT_EQ(std::string(PngMessages::ZlibDecompressError),
              "Could not decompress the image because it contains invalid compressed data.\r\n Description: ");
}

}  // namespace
}  // namespace lumivane::test
