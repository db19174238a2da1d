// The mask maker: an original grey-level mask for every member name of the transition kind
// table, and the writer of the "mask.arc" member format (see graphics/Transition.h). A mask
// value is the threshold at which a pixel starts to change: low values change first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CMaskPicture {
    std::string name;
    int width = 0, height = 0;      // masks smaller than the screen repeat in both directions
    std::vector<uint8_t> values;    // width * height, rows top first
};

// Every distinct member name, in kind order ("top_to_bottom" ... "kinoko_new2").
const std::vector<std::string>& MaskNames();

// Makes the named mask; false for a name the table does not know.
bool MakeMask(const std::string& name, CMaskPicture& out);

// The mask as the screen sees it (tiled when smaller), screenW * screenH values.
std::vector<uint8_t> ExpandMask(const CMaskPicture& mask, int screenW = 640, int screenH = 480);

// A member: the 1040-byte header (total size, width, height, reserved, the 256 level counts
// of the screen after tiling) and the values.
std::string EncodeMaskMember(const CMaskPicture& mask, int screenW = 640, int screenH = 480);
// Reads a member back; false when it is short or inconsistent.
bool DecodeMaskMember(const std::string& bytes, CMaskPicture& out, uint32_t levelCounts[256]);

// Writes an archive holding every mask of MaskNames().
bool WriteMaskArchive(const std::string& path, std::string* error = nullptr);
