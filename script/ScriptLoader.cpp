// Loading a compiled script: header, declaration tables, global area and block code, the
// code of every block but the first read only when a call reaches it.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/Files.h"
#include "platform/Platform.h"
#include "script/Script.h"

namespace {

char g_scriptPath[260];

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8); }

std::FILE* OpenForReading(const char* path)
{
    // a FIFO in the script's place would hold the open forever
    if (CPlatform::Exists()) {
        return CPlatform::Get().Files().OpenRegular(path);
    }
    return OpenRegularFile(path);
}

// Bytes of the open file from `offset` to its end (0 beyond it); the position is kept.
uint64_t BytesFrom(std::FILE* f, uint64_t offset)
{
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end > 0 && uint64_t(end) > offset ? uint64_t(end) - offset : 0;
}

// A NUL-terminated copy of a fixed-width name field.
void CopyName(char* out, size_t outSize, const uint8_t* field, size_t width)
{
    size_t n = width < outSize - 1 ? width : outSize - 1;
    std::memcpy(out, field, n);
    out[n] = 0;
}

}  // namespace

const char* ScriptPath() { return g_scriptPath; }

std::string ScriptImageEntry::ImageName() const
{
    const char* dot = std::strchr(fileName, '.');
    return dot ? std::string(fileName, dot) : std::string(fileName);
}

uint32_t CScript::SavedOffset() const { return Le32(header_ + 14); }
uint32_t CScript::SavedSize() const { return Le32(header_ + 18); }

ScriptBlock* CScript::FindBlock(const char* name, int32_t* index) const
{
    if (!name) {
        return nullptr;
    }
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (strcasecmp(blocks_[i]->name, name) == 0) {
            if (index) {
                *index = static_cast<int32_t>(i);
            }
            return blocks_[i].get();
        }
    }
    return nullptr;
}

const ScriptImageEntry* CScript::FindImage(const char* id) const
{
    if (!id) {
        return nullptr;
    }
    for (const auto& e : images_) {
        if (strcasecmp(e->id, id) == 0) {
            return e.get();
        }
    }
    return nullptr;
}

bool CScript::IsSoundDeclared(const char* name) const
{
    if (!name) {
        return false;
    }
    for (const auto& e : sounds_) {
        if (strcasecmp(e->name, name) == 0) {
            return true;
        }
    }
    return false;
}

void CScript::BorrowReadMarks(const ReadMarkBlockRef* blocks, int count)
{
    markTable_ = blocks;
    markTableCount_ = blocks ? count : 0;
}

bool CScript::OpenScript(const char* path)
{
    _BorrowSaveDataMarks();
    if (!path) {
        return false;
    }
    std::snprintf(g_scriptPath, sizeof g_scriptPath, "%s", path);
    std::FILE* f = OpenForReading(g_scriptPath);
    if (!f) {
        return false;
    }
    auto fail = [&]() {
        std::fclose(f);
        return false;
    };

    if (std::fread(header_, 1, 32, f) != 32 || std::memcmp(header_, "MSC\n", 4) != 0 || header_[8] != 1 ||
        header_[9] != 0) {
        return fail();
    }

    bool seen[4] = {};
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, f) != 8) {
            break;   // end of the chunk list without a block table: no block 0 below
        }
        uint32_t type = Le32(chunk), count = Le32(chunk + 4);
        if (type != 0 && type != 1 && type != 3) {
            return fail();
        }
        if (seen[type]) {
            return fail();   // a table given twice has no meaning
        }
        seen[type] = true;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t rec[48];
            if (type == 0) {
                if (std::fread(rec, 1, 37, f) != 37) {
                    sounds_.clear();
                    return fail();
                }
                auto e = std::make_unique<ScriptSoundEntry>();
                CopyName(e->name, sizeof e->name, rec + 17, 20);
                sounds_.push_back(std::move(e));
            } else if (type == 1) {
                if (std::fread(rec, 1, 48, f) != 48) {
                    images_.clear();
                    return fail();
                }
                auto e = std::make_unique<ScriptImageEntry>();
                CopyName(e->fileName, sizeof e->fileName, rec, 17);
                CopyName(e->id, sizeof e->id, rec + 17, 21);
                e->transparent = rec[38];
                e->slot = Le16(rec + 39);
                e->x = Le16(rec + 43);
                e->y = Le16(rec + 45);
                images_.push_back(std::move(e));
            } else {
                if (std::fread(rec, 1, 35, f) != 35) {
                    blocks_.clear();
                    return fail();
                }
                auto e = std::make_unique<ScriptBlock>();
                CopyName(e->name, sizeof e->name, rec, 17);
                e->keepLoaded = rec[17];
                e->offset = Le32(rec + 19);
                e->size = Le32(rec + 23);
                e->varOffset = Le32(rec + 27);
                e->varSize = Le32(rec + 31);
                blocks_.push_back(std::move(e));
            }
        }
        if (type == 3) {
            break;
        }
    }

    globalSize_ = Le32(header_ + 10);
    if (globalSize_ == 0xFFFFFFFFu) {
        globalSize_ = 0;
    }
    // a damaged header must not make us allocate more than the file could hold
    if (globalSize_ != 0 && globalSize_ > BytesFrom(f, static_cast<uint64_t>(std::ftell(f)))) {
        globalSize_ = 0;
        return fail();
    }
    if (globalSize_ != 0) {
        global_.reset(new (std::nothrow) uint8_t[globalSize_]);
        globalSnap_.reset(new (std::nothrow) uint8_t[globalSize_]);
        if (!global_ || !globalSnap_ || std::fread(global_.get(), 1, globalSize_, f) != globalSize_) {
            global_.reset();
            globalSnap_.reset();
            globalSize_ = 0;
            return fail();
        }
        std::memset(globalSnap_.get(), 0, globalSize_);
    }

    if (blocks_.empty() || LoadBlock(*blocks_[0], f) < 0) {
        return fail();
    }
    frames_.Push(blocks_[0]->name);
    code_ = blocks_[0]->code.get();
    codeSize_ = blocks_[0]->size;
    currentBlock_ = 0;
    std::fclose(f);
    return true;
}

int32_t CScript::LoadBlock(ScriptBlock& entry, std::FILE* openFile)
{
    std::FILE* f = openFile;
    if (!f) {
        f = OpenForReading(g_scriptPath);
        if (!f) {
            return -1;
        }
    }
    auto done = [&](int32_t r) {
        if (!openFile) {
            std::fclose(f);
        }
        return r;
    };
    // sizes that do not fit an int32 result cannot be a block of a compiled script
    if (entry.size > 0x7FFFFFFFu || (!entry.code && entry.size > BytesFrom(f, entry.offset))) {
        return done(-1);
    }
    if (!entry.code) {
        std::unique_ptr<uint8_t[]> code(new (std::nothrow) uint8_t[entry.size ? entry.size : 1]);
        if (!code || std::fseek(f, static_cast<long>(entry.offset), SEEK_SET) != 0 ||
            std::fread(code.get(), 1, entry.size, f) != entry.size) {
            return done(-1);
        }
        entry.code = std::move(code);
    }
    _ReleaseBlockSnapshot(entry.size);
    SelectReadMarks(entry.name);
    return done(static_cast<int32_t>(entry.size));
}

void CScript::_ReleaseBlockSnapshot(uint32_t size)
{
    // The buffer holds the code of the block the last page started in, which a save stores,
    // until the next snapshot: calls and returns in between must not lose it. It only grows,
    // so that it always holds the block that is current when the next snapshot is taken.
    if (blockSnap_ && size <= blockSnapSize_) {
        return;
    }
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!grown) {
        return;
    }
    if (blockSnap_) {
        std::memcpy(grown.get(), blockSnap_.get(), blockSnapSize_);
    }
    blockSnap_ = std::move(grown);
    blockSnapSize_ = size;
}
