/*
 * Gathers members in memory, lays them out as one archive string and puts that string on disk.
 * AddFile ends in Add, so its name rules hold for every stored member, and Build relies on them
 * when it copies names into fixed-size fields. Write calls Build and takes an empty string as
 * failure. Both are const and report through the mutable error_, which keeps the last failure: a
 * later successful Add leaves the old text standing, while Write clears it first.
 */
#include "resource/ArcWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/Files.h"
#include "resource/ArcFile.h"

static void PutLe32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

bool CArcWriter::Add(const std::string& name, std::string_view bytes)
{
    if (name.empty()) {
        error_ = "a member name must not be empty";
        return false;
    }
    // Build copies the name into a zero-filled 16-byte field, so the sixteenth byte has to stay
    // free for the NUL.
    if (name.size() >= size_t(kArcNameSize)) {
        error_ = "member name \"" + name + "\" is " + std::to_string(name.size()) + " bytes long; at most " +
                 std::to_string(kArcNameSize - 1) + " are allowed";
        return false;
    }
    // ArcKeyOf takes a C string, so a zero byte inside the name would cut it short there and in
    // the entry table.
    if (name.find('\0') != std::string::npos) {
        error_ = "member name contains a zero byte";
        return false;
    }
    // The insert comes after the other checks, so a name refused by them does not occupy the set.
    if (!names_.insert(name).second) {
        error_ = "member name \"" + name + "\" is given twice";
        return false;
    }
    members_.push_back({name, std::string(bytes)});
    return true;
}

bool CArcWriter::AddFile(const std::string& name, const std::string& path)
{
    // a FIFO or a folder in the file's place is refused as unreadable, not waited on
    FILE* f = OpenRegularFile(path);
    if (!f) {
        error_ = path + ": cannot be read";
        return false;
    }
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before fclose.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error_ = path + ": read error";
        return false;
    }
    return Add(name, bytes);
}

std::string CArcWriter::Build() const
{
    // stable order by key: every name then stands at or behind its key's start entry
    std::vector<const Member*> order;
    for (const Member& m : members_)
        order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) {
        return ArcKeyOf(a->name.c_str()) < ArcKeyOf(b->name.c_str());
    });
    std::vector<std::pair<uint32_t, int32_t>> index;
    for (size_t i = 0; i < order.size(); ++i) {
        // A row is added only where the key changes. Names aaa1, aab1, aaa2 sort to aaa1, aaa2,
        // aab1, and the index gets start entries 0 and 2.
        uint32_t key = ArcKeyOf(order[i]->name.c_str());
        if (index.empty() || index.back().first != key)
            index.push_back({key, int32_t(i)});
    }
    // the index count is 16 bits wide; without an index every search starts at entry 0
    bool withIndex = !index.empty() && index.size() <= 0xFFFF;
    if (!withIndex)
        index.clear();

    // Two members with different keys give 16 + 48 + 16, so data starts at 80. The sums are 64
    // bits wide so that the limit test below sees the true total, not a wrapped one.
    uint64_t dataStart = kArcHeaderSize + uint64_t(order.size()) * kArcEntrySize + index.size() * kArcIndexEntrySize;
    uint64_t total = dataStart;
    for (const Member* m : order)
        total += m->bytes.size();
    if (total > 0xFFFFFFFFull || order.size() > 0x7FFFFFFFull) {
        error_ = "the archive would be larger than 4 GiB";
        return std::string();
    }

    std::string out;
    out.reserve(size_t(total));
    PutLe32(out, kArcMagic);
    PutLe32(out, 0);
    PutLe32(out, uint32_t(order.size()));
    out += char(0);
    out += char(withIndex ? kArcIndexLevel : 0);
    out += char(index.size() & 0xFF);
    out += char((index.size() >> 8) & 0xFF);

    // This cannot wrap: it ends at total, which was just checked to fit 32 bits.
    uint32_t offset = uint32_t(dataStart);
    for (const Member* m : order) {
        char name[kArcNameSize] = {};
        std::memcpy(name, m->name.data(), m->name.size());
        out.append(name, sizeof name);
        PutLe32(out, offset);
        PutLe32(out, uint32_t(m->bytes.size()));
        offset += uint32_t(m->bytes.size());
    }
    for (const auto& [key, start] : index) {
        PutLe32(out, key);
        PutLe32(out, uint32_t(start));
    }
    // The data must follow in the same order as the entry loop, which handed out the offsets.
    for (const Member* m : order)
        out += m->bytes;
    return out;
}

bool CArcWriter::Write(const std::string& path) const
{
    error_.clear();
    std::string bytes = Build();
    // An archive without members still has its 16-byte header, so an empty string can only mean
    // failure.
    if (bytes.empty())
        return false;

    // Staying in the target's directory keeps the rename within one file system. mkstemp
    // overwrites the X's, hence the writable copy with its own NUL.
    std::string tmpl = path + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = path + ": write failed: " + std::strerror(errno);
            ::close(fd);
            ::unlink(name.data());
            return false;
        }
        done += size_t(n);
    }
    // mkstemp makes the file private; an archive is ordinary data
    ::fchmod(fd, 0644);
    // Flushed before the rename, so the final name does not come to stand for data not yet on
    // disk. The close runs even after a failed fsync, to release the descriptor.
    bool synced = ::fsync(fd) == 0;
    bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        error_ = path + ": write failed: " + std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    if (std::rename(name.data(), path.c_str()) != 0) {
        error_ = path + ": cannot be replaced: " + std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    return true;
}
