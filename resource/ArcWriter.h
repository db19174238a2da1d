// Writes ".arc" archives that CArcFile reads: header, entry table, an index table (level 2)
// and the member data. Entries are sorted by their index key, so every name stands at or
// behind the start entry of its key; members with one key keep the order they were added in.
// Used by tamberin-kit pack and, as the fixture writer, by the tests.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CArcWriter {
public:
    // Adds a member. False, with Error() set, for an empty name, a name of 16 bytes or more,
    // or a name already added.
    bool Add(const std::string& name, std::string_view bytes);
    bool AddFile(const std::string& name, const std::string& path);   // reads the file

    // Writes the archive to `path` through a temporary file beside it that is renamed into
    // place, so no half-written archive is ever left. False with Error() set on failure.
    bool Write(const std::string& path) const;
    // The archive's bytes (what Write puts into the file). Empty with Error() set when the
    // data would not fit the format's 32-bit offsets.
    std::string Build() const;

    size_t Count() const { return members_.size(); }
    const std::string& Error() const { return error_; }

private:
    struct Member {
        std::string name;
        std::string bytes;
    };
    std::vector<Member> members_;
    std::set<std::string> names_;
    mutable std::string error_;
};
