// libvorbisfile over a CFileRegion: the four decoder callbacks and the helpers both Ogg
// controllers use.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>

#include "platform/Audio.h"

class CFileRegion;

// read / seek / close / tell over a CFileRegion (the data source). Close only seeks the region
// back to its start: the stream belongs to the sound manager.
extern const ov_callbacks kOggRegionCallbacks;

// Opens a decoder on the region (positioned at the file's start); true on success.
bool OggOpen(CFileRegion& region, OggVorbis_File& vf);

// Format (16-bit PCM of the stream's channels and rate) and the decoded size in bytes; opens and
// clears a decoder of its own. 0 when the region is not an Ogg Vorbis stream.
int ReadOggInfo(CFileRegion& region, WaveFormatEx& format, int64_t& dataBytes);

// Runs fn(ctx); false when a processor fault (invalid access, bus error, arithmetic fault,
// illegal instruction) interrupted it. The fault is turned into a return: state touched by fn is
// left as the fault left it.
bool CallWithFaultGuard(void (*fn)(void*), void* ctx);
