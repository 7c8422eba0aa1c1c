// The codec's chief header: everything an embedding program needs to load,
// inspect and save PNG documents.
#pragma once

#include "platform/Exceptions.h"
#include "platform/FileStreams.h"
#include "platform/Streams.h"
#include "png/Chunk.h"
#include "png/ChunkRegistry.h"
#include "png/Crc.h"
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
#include "png/imagedata/ZlibLink.h"
