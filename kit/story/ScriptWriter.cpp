/*
 * Serialises a script image into .sct bytes, and the blocks' page positions into a read-marks
 * table. WriteSct builds the file in a local buffer and moves it to the caller only at the end, so
 * a name that does not fit leaves the result empty. Both functions walk the blocks in the same
 * order, so record i of either output describes the same block.
 */
#include "kit/story/ScriptWriter.h"

#include <algorithm>

bool WriteSct(const SctImage& image, std::vector<uint8_t>& out, std::string* error)
{
    out.clear();
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        out.clear();
        return false;
    };
    std::vector<uint8_t> bytes(sct::kHeaderSize);
    sct::Header h;
    h.globalSize = uint32_t(image.globals.size());
    h.savedOffset = image.savedOffset;
    h.savedSize = image.savedSize;
    sct::WriteHeader(bytes.data(), h);

    // Appends zeroed room for a chunk and returns the offset of its first record. It is an offset
    // and not a pointer because later growth of the vector may move the bytes.
    auto chunk = [&](uint32_t type, size_t count, size_t recSize) {
        size_t at = bytes.size();
        bytes.resize(at + sct::kChunkHeaderSize + count * recSize);
        sct::WriteU32(&bytes[at], type);
        sct::WriteU32(&bytes[at + 4], uint32_t(count));
        return at + sct::kChunkHeaderSize;
    };
    size_t at = chunk(sct::kChunkSounds, image.sounds.size(), sct::kSoundEntrySize);
    for (const sct::SoundEntry& s : image.sounds) {
        if (!sct::WriteSoundEntry(&bytes[at], s))
            return fail("sound name too long: " + s.name);
        at += sct::kSoundEntrySize;
    }
    at = chunk(sct::kChunkImages, image.images.size(), sct::kImageEntrySize);
    for (const sct::ImageEntry& e : image.images) {
        if (!sct::WriteImageEntry(&bytes[at], e))
            return fail("image name too long: " + e.id);
        at += sct::kImageEntrySize;
    }
    // The table is reserved here but filled in below: a block's offset is known only once all code
    // before it has been appended.
    size_t blockTable = chunk(sct::kChunkBlocks, image.blocks.size(), sct::kBlockEntrySize);
    bytes.insert(bytes.end(), image.globals.begin(), image.globals.end());
    for (size_t i = 0; i < image.blocks.size(); ++i) {
        const SctBlock& b = image.blocks[i];
        sct::BlockEntry e;
        e.name = b.name;
        e.keepLoaded = b.keepLoaded;
        // The file offset is the buffer's size before the code is appended. If the global area
        // ends at 500 and block 0 has 120 bytes, block 0 gets 500 and block 1 gets 620.
        e.offset = uint32_t(bytes.size());
        e.size = uint32_t(b.code.size());
        e.varOffset = b.varOffset;
        e.varSize = b.varSize;
        if (!sct::WriteBlockEntry(&bytes[blockTable + i * sct::kBlockEntrySize], e))
            return fail("block name too long: " + b.name);
        bytes.insert(bytes.end(), b.code.begin(), b.code.end());
    }
    out = std::move(bytes);
    return true;
}

std::vector<uint8_t> WriteReadMarks(const std::vector<SctBlock>& blocks)
{
    size_t marks = 0;
    for (const SctBlock& b : blocks)
        marks += b.pagePositions.size();
    std::vector<uint8_t> out(sct::kMarksHeadSize + blocks.size() * sct::kMarksBlockRecordSize + marks * sct::kMarkSize);
    sct::WriteU32(&out[0], uint32_t(blocks.size()));
    sct::WriteU32(&out[4], uint32_t(out.size()));
    size_t rec = sct::kMarksHeadSize;
    // Two cursors fill the one allocation: rec steps through the fixed block records, mark through
    // the marks area that follows them.
    size_t mark = rec + blocks.size() * sct::kMarksBlockRecordSize;
    for (const SctBlock& b : blocks) {
        sct::WriteName(&out[rec], sct::kMarksNameWidth, b.name);
        sct::WriteU32(&out[rec + sct::kMarksCountOffset], uint32_t(b.pagePositions.size()));
        rec += sct::kMarksBlockRecordSize;
        // Duplicates stay in, since the count already written is that of the unsorted list.
        std::vector<uint32_t> sorted = b.pagePositions;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t p : sorted) {
            sct::WriteU32(&out[mark], p);
            out[mark + 4] = 0;
            mark += sct::kMarkSize;
        }
    }
    return out;
}
