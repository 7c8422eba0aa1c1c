// The message texts of the codec's error kinds, fetched by identifier when an
// error is raised. "\r\n" stands for the two bytes CR and LF.
#pragma once

namespace lumivane::PngMessages {

inline constexpr const char* OutOfResources =
    "Some operation could not be performed because the system is out of resources. Close some windows and try again.";
inline constexpr const char* ChunksNotCompatible = "The chunks must be compatible to be assigned.";
// ReadPixel and ExportPixels raise this as EPngError for a palette index that is not below the
// palette chunk's EntryCount.
inline constexpr const char* NoSuchPaletteEntry = "There is no such palette entry.";
inline constexpr const char* CannotResize =
    "The \"Portable Network Graphics\" image can not be resize by changing width and height properties. Try "
    "assigning the image from a bitmap.";
// ReadPng raises this when fewer than the 8 bytes of a chunk's length and type can be read,
// including where the file simply stops before an end chunk.
inline constexpr const char* UnexpectedEnd =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
inline constexpr const char* InvalidCrc =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
// CheckSavable raises this before any byte is written, when InterlaceMode is above 1.
inline constexpr const char* InvalidIhdr =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) might "
    "be corrupted";
inline constexpr const char* MissingMultipleIdat =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
// The text ends in a label after a CR LF, so anything joined onto it reads as a description on its
// own line.
inline constexpr const char* ZlibDecompressError =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
inline constexpr const char* ZlibCompressError = "Could not compress the image.\r\n Description: ";
inline constexpr const char* InvalidPalette = "The \"Portable Network Graphics\" image contains an invalid palette.";
// ReadPng raises this when the stream gives fewer than 8 bytes or they differ from PngSignature,
// after the old chunks are already discarded.
inline constexpr const char* InvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
// ReadPng raises this when the first chunk read is not IHDR, before any chunk object is made for
// it.
inline constexpr const char* IhdrNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the "
    "first)";
// The 65535 in the text is the side limit that BuildFromBitmap and ImportPixels check.
inline constexpr const char* SizeExceeds =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the "
    "maximum size, which is 65535 pixels length.";
// ReadPng raises this for a chunk that only the generic TChunk class handles, when the type's
// first byte is nonzero with bit 0x20 clear.
inline constexpr const char* UnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
inline constexpr const char* UnknownCompression =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be "
    "decoded.";
inline constexpr const char* UnknownInterlace =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
// ReadPng raises this after its loop when no IDAT chunk was met.
inline constexpr const char* NoImageData = "This \"Portable Network Graphics\" image contains no data.";
// HeaderChunk raises this when chunk 0 is missing or is not a header. CheckSavable raises it for a
// header without a pixel store.
inline constexpr const char* HeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";

}  // namespace lumivane::PngMessages
