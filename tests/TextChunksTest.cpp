// The text and compressed text chunks: keyword and text decoded from the
// body, rebuilt on writing, recompressed at the document's level.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "ChunkTestHelpers.h"

namespace lumivane::test {
namespace {

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Appends the parts in the order given; the zTXt cases use it to build keyword, separator, method
// byte and stream into one body.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The chunk is placed among the chunks MinimalPng puts before the image data, in an image with the
// header HeaderData(2, 2, 8, 0) builds.
Bytes ImageWithChunk(std::string_view type, const Bytes& data) {
    return MinimalPng(HeaderData(2, 2, 8, 0), {MakeChunk(type, data)});
}

// The whole zlib stream inflated; fails the test when it is not complete.
Bytes Inflate(const Bytes& stream) {
    // The stream must be complete: the loop below keeps going only while inflate reports Z_OK, so
    // a stream that is cut short or damaged ends it with some other code and the check after the
    // loop fails.
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    Bytes out;
    int result;
    do {
        std::uint8_t buffer[4096];
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        // Only the bytes inflate actually wrote are kept: the 4096-byte buffer size minus what is
        // still free in it.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (result == Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

// Keyword, separator, method and compressed text of a written zTXt body.
struct CompressedTextBody {
    std::string Keyword;
    // Stays -1 when no byte follows the keyword's zero, so the tests can tell a missing method
    // byte from method 0.
    int Method = -1;
    Bytes Stream;
};

// Splits at the first zero only: the byte after it is the method and everything after that is the
// stream, so zeros inside the stream do not matter.
CompressedTextBody SplitCompressedText(const Bytes& data) {
    CompressedTextBody body;
    const auto separator = std::find(data.begin(), data.end(), 0);
    body.Keyword.assign(data.begin(), separator);
    // A body with no zero, or with nothing after its zero, yields only the keyword: "k" followed
    // by a zero gives Keyword "k", Method -1 and an empty Stream.
    if (separator == data.end() || separator + 1 == data.end()) return body;
    body.Method = *(separator + 1);
    body.Stream.assign(separator + 2, data.end());
    return body;
}

// --- tEXt -------------------------------------------------------------------

struct TextCase {
    const char* Name;
    Bytes Data;
    std::string Keyword;
    std::string Text;
    // The body the chunk is expected to produce when the document is saved, which may differ from
    // Data, for example by gaining a separator.
    Bytes Written;
};

// Lets gtest show the case's name instead of dumping its bytes when a parameterised test fails.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.Name; }

class TextBody : public ::testing::TestWithParam<TextCase> {};

// Each case goes the whole way: body into a loaded document, fields checked, document saved and
// the rebuilt body compared.
TEST_P(TextBody, IsSplitAtTheFirstZeroAndRebuilt) {
    const auto& param = GetParam();
    auto document = LoadDocument(ImageWithChunk("tEXt", param.Data));
    const auto* text = document->ChunkList.FirstOf<TChunktEXt>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Keyword, param.Keyword);
    EXPECT_EQ(text->Text, param.Text);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tEXt"), param.Written);
}

// The last argument names each generated test after the case's Name, so failures read as
// Table/TextBody.NoSeparator and so on.
INSTANTIATE_TEST_SUITE_P(
    Table, TextBody,
    ::testing::Values(TextCase{"TitleHello", AsBytes(std::string_view("Title\0Hello", 11)), "Title", "Hello",
                               AsBytes(std::string_view("Title\0Hello", 11))},
                      TextCase{"NoSeparator", AsBytes("abc"), "abc", "", AsBytes(std::string_view("abc\0", 4))},
                      // Short bodies carry a keyword too.
                      TextCase{"KeywordAndSeparator", AsBytes(std::string_view("k\0", 2)), "k", "",
                               AsBytes(std::string_view("k\0", 2))},
                      TextCase{"OneLetter", AsBytes("k"), "k", "", AsBytes(std::string_view("k\0", 2))},
                      TextCase{"SeparatorOnly", Bytes{0}, "", "", Bytes{0}},
                      TextCase{"EmptyKeywordOneLetter", Bytes{0, 'x'}, "", "x", Bytes{0, 'x'}},
                      TextCase{"Empty", Bytes{}, "", "", Bytes{0}},
                      // Only the first 0 separates; later ones belong to the text.
                      TextCase{"ZeroesInText", AsBytes(std::string_view("k\0a\0b", 5)), "k", std::string("a\0b", 3),
                               AsBytes(std::string_view("k\0a\0b", 5))},
                      TextCase{"TrailingZero", AsBytes(std::string_view("key\0text\0", 9)), "key",
                               std::string("text\0", 5), AsBytes(std::string_view("key\0text\0", 9))},
                      // Bytes are taken as they are.
                      TextCase{"HighBytes", Bytes{'C', 0xE9, 0, 0xFF, 0x80, '\n'}, "C\xE9", "\xFF\x80\n",
                               Bytes{'C', 0xE9, 0, 0xFF, 0x80, '\n'}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TextChunk, AnEmptyBodyKeepsTheFieldsItHad) {
    TPNGObject document;
    TChunktEXt text(&document);
    ASSERT_TRUE(ReadChunkBody(text, "tEXt", AsBytes(std::string_view("Author\0Me", 9))));
    // ReadChunkBody still reports success on an empty body; the checks below show that it leaves
    // the fields as they were.
    ASSERT_TRUE(ReadChunkBody(text, "tEXt", {}));
    EXPECT_EQ(text.Keyword, "Author");
    EXPECT_EQ(text.Text, "Me");
}

// Nothing the program puts in Keyword or Text is checked or escaped on writing; a zero inside the
// keyword is written out as it is.
TEST(TextChunk, FieldsSetByTheProgramAreWrittenUnchecked) {
    auto document = LoadDocument(ImageWithChunk("tEXt", AsBytes(std::string_view("a\0b", 3))));
    auto* text = document->ChunkList.FirstOf<TChunktEXt>();
    text->Keyword = std::string("Key\0word", 8);
    text->Text = std::string(100, '\0') + "end";
    // The keyword's own zero, then the separator, then the hundred zeros of the text, then "end".
    const Bytes expected = Concat({AsBytes(std::string_view("Key\0word\0", 9)), Bytes(100, 0), AsBytes("end")});
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tEXt"), expected);
    text->Keyword.clear();
    text->Text.clear();
    // With both fields cleared, the body written is just the separator byte.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tEXt"), Bytes{0});
}

TEST(TextChunk, ABadChecksumIsACrcError) {
    for (const char* type : {"tEXt", "zTXt"}) {
        const Bytes file = MinimalPng(HeaderData(2, 2, 8, 0), {MakeChunk(type, AsBytes("abc"), 1)});
        // Both text types raise EPngInvalidCRC with the same message for a chunk whose checksum
        // does not match.
        ExpectError<EPngInvalidCRC>([&] { LoadDocument(file); }, PngMessages::InvalidCrc);
    }
}

TEST(TextChunk, TextsAfterTheImageDataRoundTrip) {
    const Bytes body = AsBytes(std::string_view("Comment\0after the pixels", 24));
    // MinimalPng's third list puts the chunk after the image data, so this checks texts that come
    // after the pixels.
    const Bytes file = MinimalPng(HeaderData(2, 2, 8, 0), {}, {MakeChunk("tEXt", body)});
    auto document = LoadDocument(file);
    const Bytes saved = SaveDocument(*document);
    EXPECT_EQ(ChunkData(saved, "tEXt"), body);
    // libpng must read the saved file and find exactly this one text, split at the separator as
    // the chunk was.
    const auto texts = TextsWithLibpng(saved);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Keyword, "Comment");
    EXPECT_EQ(texts[0].Text, "after the pixels");
}

// --- zTXt -------------------------------------------------------------------

struct CompressedCase {
    // There is no expected written body here, because the written stream is checked by inflating
    // it rather than byte for byte.
    const char* Name;
    Bytes Data;
    std::string Keyword;
    std::string Text;
};

void PrintTo(const CompressedCase& c, std::ostream* out) { *out << c.Name; }

class CompressedTextBodyCase : public ::testing::TestWithParam<CompressedCase> {};

// Whatever the body, the chunk loads; what cannot be inflated leaves the text
// empty, and it is written back as the compressed single space.
TEST_P(CompressedTextBodyCase, LoadsAndIsRecompressed) {
    const auto& param = GetParam();
    auto document = LoadDocument(ImageWithChunk("zTXt", param.Data));
    auto* text = document->ChunkList.FirstOf<TChunkzTXt>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Keyword, param.Keyword);
    EXPECT_EQ(text->Text, param.Text);

    // The saved body is split again so its keyword, method and stream can be checked separately.
    const auto written = SplitCompressedText(ChunkData(SaveDocument(*document), "zTXt"));
    EXPECT_EQ(written.Keyword, param.Keyword);
    EXPECT_EQ(written.Method, 0);
    // An empty text, whether it was empty in the file or could not be inflated, is written as the
    // compressed single space.
    const std::string expected = param.Text.empty() ? " " : param.Text;
    EXPECT_EQ(AsString(Inflate(written.Stream)), expected);
    // Saving also changes the chunk's own Text: after an empty text has been written it reads as "
    // ".
    EXPECT_EQ(text->Text, expected);
}

// The compressed "Hello" shared by several cases; the damaged cases below cut or change copies of
// it.
const Bytes kHelloStream = ZlibCompress(AsBytes("Hello"));

INSTANTIATE_TEST_SUITE_P(
    Table, CompressedTextBodyCase,
    ::testing::Values(
        CompressedCase{"Plain", Concat({AsBytes("Comment"), {0, 0}, kHelloStream}), "Comment", "Hello"},
        CompressedCase{"EmptyKeyword", Concat({{0, 0}, kHelloStream}), "", "Hello"},
        CompressedCase{"TextWithZeroes", Concat({AsBytes("k"), {0, 0}, ZlibCompress({'a', 0, 'b'})}), "k",
                       std::string("a\0b", 3)},
        CompressedCase{"EmptyText", Concat({AsBytes("k"), {0, 0}, ZlibCompress({})}), "k", ""},
        // Bytes after the end of the zlib stream are ignored.
        CompressedCase{"TrailingBytes", Concat({AsBytes("k"), {0, 0}, kHelloStream, AsBytes("junk")}), "k", "Hello"},
        CompressedCase{"MethodOne", Concat({AsBytes("k"), {0, 1}, kHelloStream}), "k", ""},
        CompressedCase{"DamagedHeader", Concat({AsBytes("k"), {0, 0}, {0x12, 0x34}, kHelloStream}), "k", ""},
        CompressedCase{"Truncated",
                       Concat({AsBytes("k"), {0, 0}, Bytes(kHelloStream.begin(), kHelloStream.begin() + 6)}), "k", ""},
        CompressedCase{"DamagedChecksum",
                       Concat({AsBytes("k"), {0, 0}, Bytes(kHelloStream.begin(), kHelloStream.end() - 1), {0}}), "k",
                       ""},
        CompressedCase{"NoMethodByte", Concat({AsBytes("keyword"), {0}}), "keyword", ""},
        CompressedCase{"NoSeparator", AsBytes("abcd"), "abcd", ""},
        CompressedCase{"MethodWithoutData", Concat({AsBytes("k"), {0, 0}}), "k", ""},
        CompressedCase{"ThreeBytes", AsBytes(std::string_view("\0\0x", 3)), "", ""},
        CompressedCase{"OneByte", AsBytes("k"), "k", ""}, CompressedCase{"Empty", {}, "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The stream can only be inflated with the preset dictionary, which the loader does not supply, so
// the chunk loads with no text.
TEST(CompressedTextChunk, AStreamAskingForADictionaryLeavesTheTextEmpty) {
    const Bytes stream = ZlibCompressWithDictionary(AsBytes("Hello Hello Hello"), AsBytes("Hello Hello"));
    auto document = LoadDocument(ImageWithChunk("zTXt", Concat({AsBytes("k"), {0, 0}, stream})));
    EXPECT_EQ(document->ChunkList.FirstOf<TChunkzTXt>()->Text, "");
}

std::string TenThousandBytes() {
    std::string text;
    for (int i = 0; text.size() < 10000; ++i) text += "Line " + std::to_string(i * 7919 % 10007) + " of the text.\n";
    // Cut to exactly 10000 bytes even if the last line is broken.
    text.resize(10000);
    return text;
}

// The text is compressed anew at the document's level: the stream is the one
// zlib makes at that level.
TEST(CompressedTextChunk, TenThousandBytesRoundTripAtEveryLevel) {
    const std::string text = TenThousandBytes();
    const Bytes file = ImageWithChunk("zTXt", Concat({AsBytes("Description"), {0, 0}, ZlibCompress(AsBytes(text))}));
    // Each level loads the same file afresh, so one level's save cannot affect the next.
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        auto document = LoadDocument(file);
        ASSERT_EQ(document->ChunkList.FirstOf<TChunkzTXt>()->Text, text);
        // DeflateLevel is changed after loading, so it only decides how the text is compressed on
        // saving.
        document->DeflateLevel = static_cast<std::uint8_t>(level);
        const Bytes saved = SaveDocument(*document);
        const auto written = SplitCompressedText(ChunkData(saved, "zTXt"));
        EXPECT_EQ(written.Keyword, "Description");
        EXPECT_EQ(written.Method, 0);
        // The stream must be byte for byte what zlib makes from the same text at the same level.
        EXPECT_EQ(written.Stream, ZlibCompress(AsBytes(text), level));

        const auto texts = TextsWithLibpng(saved);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].Keyword, "Description");
        EXPECT_EQ(texts[0].Text, text);
        // libpng must see the chunk as zTXt, not as uncompressed text.
        EXPECT_EQ(texts[0].Compression, PNG_TEXT_COMPRESSION_zTXt);

        // Loading the saved file again must give back the full 10000-byte text.
        auto reloaded = LoadDocument(saved);
        EXPECT_EQ(reloaded->ChunkList.FirstOf<TChunkzTXt>()->Text, text);
    }
}

TEST(CompressedTextChunk, AFailedCompressionWritesNothing) {
    auto document = LoadDocument(ImageWithChunk("zTXt", Concat({AsBytes("k"), {0, 0}, kHelloStream})));
    auto* text = document->ChunkList.FirstOf<TChunkzTXt>();
    document->DeflateLevel = 10;  // zlib refuses it
    TMemoryStream stream;
    // WriteChunk returns false, puts nothing at all into the stream, and leaves the text as it
    // was.
    EXPECT_FALSE(text->WriteChunk(stream));
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(text->Text, "Hello");
}

TEST(CompressedTextChunk, ATextTooLargeToTakeInIsKeptAsRead) {
    // A few kilobytes that inflate to more than the text limit: the loader
    // does not take them in, and the chunk goes back unchanged.
    const std::size_t limit = TChunkzTXt::kMaxInflatedTextBytes;
    // limit + 1 identical bytes at level 9 compress to far less than the limit, so the body is
    // small but inflates past the cap.
    const Bytes data = Concat({AsBytes("Bomb"), {0, 0}, ZlibCompress(Bytes(limit + 1, 'a'), 9)});
    // Confirms the body really is small, so the test covers a small body that inflates to too
    // much.
    ASSERT_LT(data.size(), 20000u);
    auto document = LoadDocument(ImageWithChunk("zTXt", data));
    auto* text = document->ChunkList.FirstOf<TChunkzTXt>();
    EXPECT_EQ(text->Keyword, "Bomb");
    EXPECT_TRUE(text->Text.empty());
    // The saved body is the original bytes exactly, not a recompressed empty text.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "zTXt"), data);
    TPNGObject copy;
    // A copied document keeps the body as read as well.
    copy.CopyDocument(*document);
    EXPECT_EQ(ChunkData(SaveDocument(copy), "zTXt"), data);
    // A text set by the program replaces the kept body.
    text->Text = "small";
    EXPECT_EQ(AsString(Inflate(SplitCompressedText(ChunkData(SaveDocument(*document), "zTXt")).Stream)), "small");

    // A text of exactly the limit is taken in whole.
    auto atLimit =
        LoadDocument(ImageWithChunk("zTXt", Concat({AsBytes("Big"), {0, 0}, ZlibCompress(Bytes(limit, 'b'), 9)})));
    // The cap is inclusive: exactly kMaxInflatedTextBytes bytes are still taken in.
    EXPECT_EQ(atLimit->ChunkList.FirstOf<TChunkzTXt>()->Text, std::string(limit, 'b'));
}

TEST(CompressedTextChunk, TextsTakenInByOneDocumentHaveATotalCap) {
    // Each text is just below its own cap; together they pass the
    // document's. The texts past the total are kept compressed as read.
    const std::size_t each = TChunkzTXt::kMaxInflatedTextBytes - 1;
    const auto total = static_cast<std::size_t>(TChunkzTXt::kMaxDocumentTextBytes);
    // Three more than fit under the total: were total / each 4, there would be 7 chunks, 4 taken
    // in and 3 kept as read.
    const std::size_t count = total / each + 3;
    std::vector<Bytes> bodies;
    std::vector<Bytes> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        // Each chunk is filled with its own letter, so a text taken in can be matched to its
        // chunk.
        const auto fill = static_cast<std::uint8_t>('a' + i);
        bodies.push_back(Concat({AsBytes("T" + std::to_string(i)), {0, 0}, ZlibCompress(Bytes(each, fill), 9)}));
        chunks.push_back(MakeChunk("zTXt", bodies.back()));
    }
    auto document = LoadDocument(MinimalPng(HeaderData(2, 2, 8, 0), chunks));
    std::size_t takenIn = 0, keptAsRead = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Item 0 of the list is not one of these texts, so text i sits at item i + 1.
        const auto* text = static_cast<const TChunkzTXt*>(document->ChunkList.ItemAt(static_cast<std::int32_t>(i + 1)));
        ASSERT_TRUE(text->IsA(TChunkzTXt::Class));
        if (text->KeptAsRead) {
            ++keptAsRead;
            EXPECT_TRUE(text->Text.empty());
        } else {
            ++takenIn;
            // Texts are counted in file order: once one has been kept as read, no later one may be
            // taken in.
            EXPECT_EQ(keptAsRead, 0u) << "a text after the cap was taken in";
            EXPECT_EQ(text->Text, std::string(each, static_cast<char>('a' + i)));
        }
    }
    EXPECT_EQ(takenIn, total / each);
    EXPECT_EQ(keptAsRead, count - takenIn);
    // Every text goes back as it came: the kept ones byte for byte.
    const Bytes saved = SaveDocument(*document);
    // Only the kept texts are compared byte for byte; those taken in are recompressed and need not
    // match.
    for (std::size_t i = takenIn; i < count; ++i)
        EXPECT_EQ(ChunkData(saved, "zTXt", static_cast<int>(i)), bodies[i]) << i;
    // A new load starts a new total.
    TMemoryStream again(MinimalPng(HeaderData(2, 2, 8, 0), {chunks.back()}));
    // Reading into the same document starts the count again, so the last chunk, which was kept the
    // first time, is now taken in.
    document->ReadPng(again);
    EXPECT_EQ(document->ChunkList.FirstOf<TChunkzTXt>()->Text.size(), each);
}

TEST(CompressedTextChunk, ATextSetByTheProgramIsCompressed) {
    auto document = LoadDocument(ImageWithChunk("zTXt", Concat({AsBytes("k"), {0, 0}, kHelloStream})));
    auto* text = document->ChunkList.FirstOf<TChunkzTXt>();
    text->Keyword = "Warning";
    text->Text = std::string(3000, 'w');
    const auto written = SplitCompressedText(ChunkData(SaveDocument(*document), "zTXt"));
    EXPECT_EQ(written.Keyword, "Warning");
    // 3000 equal bytes shrink below 100 bytes, which shows the text set by the program is
    // compressed rather than stored.
    EXPECT_LT(written.Stream.size(), 100u);
    EXPECT_EQ(AsString(Inflate(written.Stream)), std::string(3000, 'w'));
}

// --- copying ----------------------------------------------------------------

TEST(TextChunk, CopyTakesKeywordAndTextFromEitherTextClass) {
    TPNGObject document;
    TChunkzTXt compressed(&document);
    ASSERT_TRUE(ReadChunkBody(compressed, "zTXt", Concat({AsBytes("Title"), {0, 0}, kHelloStream})));
    TChunktEXt plain(&document);
    // Copying from the compressed class into the plain one takes the inflated text.
    plain.CopyFrom(compressed);
    EXPECT_EQ(plain.Keyword, "Title");
    EXPECT_EQ(plain.Text, "Hello");
    // Only the fields travel; the body is rebuilt when written.
    EXPECT_EQ(plain.BodySize, 0);
    // The type code stays the copy's own, so the copy still writes a tEXt chunk.
    EXPECT_EQ(plain.TypeCode, MakeChunkType("tEXt"));
    // Written on its own, the copy's body is keyword, separator and text.
    EXPECT_EQ(SplitChunks(PngFile({WrittenChunk(plain)}))[0].Data, AsBytes(std::string_view("Title\0Hello", 11)));

    TChunkzTXt back(&document);
    plain.Text = "Changed";
    // Copying works the other way too, from a plain text into a compressed one.
    back.CopyFrom(plain);
    EXPECT_EQ(back.Text, "Changed");

    TChunktIME time(&document);
    // A time chunk is refused by either text class with ChunksNotCompatible.
    ExpectError<EPngError>([&] { back.CopyFrom(time); }, PngMessages::ChunksNotCompatible);
    ExpectError<EPngError>([&] { plain.CopyFrom(time); }, PngMessages::ChunksNotCompatible);
    // The refused copy leaves the target's text as it was.
    EXPECT_EQ(back.Text, "Changed");
}

TEST(TextChunk, ACopiedDocumentWritesTheSameTexts) {
    // This PngSuite file holds two tEXt and four zTXt chunks, which the loops below compare one by
    // one.
    const Bytes file = ReadFileBytes(PngSuiteDir() / "ctzn0g04.png");
    auto source = LoadDocument(file);
    TPNGObject copy;
    copy.CopyDocument(*source);
    const Bytes fromSource = SaveDocument(*source);
    const Bytes fromCopy = SaveDocument(copy);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ChunkData(fromCopy, "tEXt", i), ChunkData(fromSource, "tEXt", i));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ChunkData(fromCopy, "zTXt", i), ChunkData(fromSource, "zTXt", i));
}

// --- PngSuite ---------------------------------------------------------------

std::vector<fs::path> TextAndTimeFiles() {
    // Only PngSuite files whose names start with "ct" or "cm" are taken.
    std::vector<fs::path> files;
    for (const auto& path : PngSuiteFiles(false)) {
        const std::string name = path.filename().string();
        if (name.starts_with("ct") || name.starts_with("cm")) files.push_back(path);
    }
    return files;
}

// For each file, the keyword and text pairs the loader produces must equal those libpng reads, in
// the same order.
TEST(TextSuite, FieldsAreTheTextsLibpngReads) {
    int texts = 0;
    for (const auto& path : TextAndTimeFiles()) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadFileBytes(path);
        auto document = LoadDocument(file);
        std::vector<std::pair<std::string, std::string>> ours;
        for (std::int32_t i = 0; i < document->ChunkList.ItemCount; ++i)
            if (const TChunk* chunk = document->ChunkList.ItemAt(i); chunk->IsA(TChunktEXt::Class)) {
                const auto& text = static_cast<const TChunktEXt&>(*chunk);
                ours.emplace_back(text.Keyword, text.Text);
            }
        std::vector<std::pair<std::string, std::string>> theirs;
        for (const auto& text : TextsWithLibpng(file))
            if (text.Compression == PNG_TEXT_COMPRESSION_NONE || text.Compression == PNG_TEXT_COMPRESSION_zTXt)
                theirs.emplace_back(text.Keyword, text.Text);
        EXPECT_EQ(ours, theirs);
        texts += static_cast<int>(ours.size());
    }
    // The selected files hold 12 texts between them.
    EXPECT_EQ(texts, 12);
}

// Saved through the library: tEXt, tIME and every kept chunk byte for byte,
// zTXt recompressed at the document's level, and libpng reads the same texts.
TEST(TextSuite, TextAndTimeFilesRoundTrip) {
    for (const auto& path : TextAndTimeFiles()) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadFileBytes(path);
        auto document = LoadDocument(file);
        const Bytes saved = SaveDocument(*document);

        // The image data chunks are left out of the comparison; every other chunk must come back
        // in the same order and with the same type.
        const auto before = SplitChunks(DropChunks(file, {"IDAT"}));
        const auto after = SplitChunks(DropChunks(saved, {"IDAT"}));
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].Type);
            ASSERT_EQ(after[i].Type, before[i].Type);
            if (before[i].Type == "zTXt") {
                const auto original = SplitCompressedText(before[i].Data);
                const auto written = SplitCompressedText(after[i].Data);
                EXPECT_EQ(written.Keyword, original.Keyword);
                EXPECT_EQ(written.Method, 0);
                const Bytes text = Inflate(original.Stream);
                // The original stream is inflated and compressed again at the document's level;
                // the written stream must match that byte for byte.
                EXPECT_EQ(written.Stream, ZlibCompress(text, document->DeflateLevel));
                EXPECT_EQ(Inflate(written.Stream), text);
            } else {
                EXPECT_EQ(after[i].Data, before[i].Data);
            }
        }

        // libpng must also find the same keywords, texts and compression types in the saved file
        // as in the original.
        const auto original = TextsWithLibpng(file);
        const auto reread = TextsWithLibpng(saved);
        ASSERT_EQ(reread.size(), original.size());
        for (std::size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(reread[i].Keyword, original[i].Keyword);
            EXPECT_EQ(reread[i].Text, original[i].Text);
            EXPECT_EQ(reread[i].Compression, original[i].Compression);
        }
    }
}

}  // namespace
}  // namespace lumivane::test
