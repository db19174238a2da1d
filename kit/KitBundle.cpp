// tamberin-kit bundle DATA OUT [--tar] [--program FILE]: a folder a player runs from wherever it
// is put: the game program and the game's data laid out as an installation (bin/, share/tamberin/,
// which the program finds relative to itself), a launcher named after the game's id, its desktop
// entry and icon, and a README for players.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "config/GameManifest.h"
#include "kit/KitCommand.h"
#include "platform/Png.h"

// POSIX leaves this declaration to the program. Run passes it on, so that a child gets this
// process's environment.
extern char** environ;

// The engine's icon (app/ProgramIcon.cpp, built into tamberin-kit alone).
std::vector<uint8_t> DrawProgramIcon(int size);

namespace fs = std::filesystem;

namespace {

// Returns the exit status 1, so that a step of Bundle can report and leave in one statement; wrong
// usage returns 2 instead.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "tamberin-kit bundle: %s\n", text.c_str());
    return 1;
}

// The game program: the one beside this kit (an installation), else the build tree's.
std::string FindProgram()
{
    std::error_code ec;
    // The link names the running binary itself, so a kit started through a symbolic link still
    // looks beside the real file. If it cannot be read, only the system paths below are tried.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> candidates;
    if (!ec) {
        candidates.push_back(self.parent_path() / "tamberin");
        // For a kit at build/kit/tamberin-kit this gives build/app/main/tamberin.
        candidates.push_back(self.parent_path().parent_path() / "app/main/tamberin");
    }
    candidates.push_back("/usr/games/tamberin");
    candidates.push_back("/usr/bin/tamberin");
    // The order is the preference: the first regular file that may be executed wins, and an empty
    // string tells Bundle that there is none.
    for (const fs::path& p : candidates) {
        if (fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return {};
}

// Runs a program with its arguments (no shell); its standard output when `out` is given.
int Run(const std::vector<std::string>& args, std::string* out = nullptr)
{
    // The pointers refer to the strings in args, which stay alive until the child has been
    // started.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        if (pipe(pipeFds) != 0)
            return -1;
        // When the output is captured, the child writes into the pipe and its error messages are
        // dropped. Without `out` it keeps this process's own streams, so tar's messages still
        // reach the user.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // The parent's copy of the write end has to go first: while it is open, read would never
        // report the end of the output.
        close(pipeFds[1]);
        char buf[4096];
        ssize_t n;
        // The pipe is emptied before waitpid, because a child with more output than the pipe holds
        // would block on its write and never exit.
        while (rc == 0 && (n = read(pipeFds[0], buf, sizeof buf)) > 0)
            out->append(buf, size_t(n));
        close(pipeFds[0]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same as one that could not be started, so callers
    // need only compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The libraries a 64-bit ELF program names itself (its DT_NEEDED entries); what they need in
// turn, apt installs with them.
std::set<std::string> NeededLibraries(const std::string& program)
{
    std::ifstream in(program, std::ios::binary);
    std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return at + 2 <= elf.size() ? uint16_t(uint8_t(elf[at]) | uint8_t(elf[at + 1]) << 8) : 0; };
    auto u64 = [&](size_t at) {
        // The file is little-endian, so the bytes are joined from the highest address down: 40 00
        // 00 00 00 00 00 00 reads as 64. A field cut off by the end of the file reads as 0.
        uint64_t v = 0;
        for (int i = 7; i >= 0 && at + 8 <= elf.size(); --i)
            v = v << 8 | uint8_t(elf[at + i]);
        return v;
    };
    std::set<std::string> names;
    // 64 bytes is the size of the ELF64 header; byte 4 must say 64-bit and byte 5 little-endian.
    // For other files the set stays empty, which PackagesOf takes as "do not filter".
    if (elf.size() < 64 || elf.compare(0, 4, "\x7F" "ELF") != 0 || elf[4] != 2 || elf[5] != 1)
        return names;
    // The program header table's offset, entry size and entry count.
    const uint64_t phoff = u64(0x20);
    const uint16_t phsize = u16(0x36), phnum = u16(0x38);
    struct Segment {
        uint64_t type, offset, vaddr, size;
    };
    std::vector<Segment> segments;
    for (uint16_t i = 0; i < phnum; ++i) {
        const size_t at = phoff + size_t(i) * phsize;
        // A 64-bit program header takes 56 bytes; a table that runs past the end of the file gives
        // no names at all.
        if (at + 56 > elf.size())
            return names;
        // The size is the one in the file, not in memory, so fileOffset matches only addresses
        // that have bytes in the file.
        segments.push_back({uint64_t(uint8_t(elf[at])), u64(at + 8), u64(at + 16), u64(at + 32)});
    }
    // The dynamic section gives the string table as a virtual address, so it is mapped through the
    // loadable segment (type 1) around it. With a segment at address 0x3000 and file offset
    // 0x2000, 0x3120 becomes 0x2120. 0 means that no segment holds the address.
    auto fileOffset = [&](uint64_t vaddr) -> uint64_t {
        for (const Segment& s : segments)
            if (s.type == 1 && vaddr >= s.vaddr && vaddr < s.vaddr + s.size)
                return vaddr - s.vaddr + s.offset;
        return 0;
    };
    for (const Segment& s : segments) {
        if (s.type != 2)   // PT_DYNAMIC
            continue;
        uint64_t strtab = 0;
        // Needed entries (tag 1) hold offsets into the string table (tag 5), which may come later
        // in the section, so they are collected first and turned into names after the loop. Tag 0
        // ends the section.
        std::vector<uint64_t> needed;
        for (uint64_t at = s.offset; at + 16 <= s.offset + s.size && at + 16 <= elf.size(); at += 16) {
            const uint64_t tag = u64(at), value = u64(at + 8);
            if (tag == 0)
                break;
            if (tag == 1)
                needed.push_back(value);
            else if (tag == 5)
                strtab = fileOffset(value);
        }
        for (uint64_t off : needed) {
            // The name runs to its NUL byte; if that is missing, the string's own terminator stops
            // it at the end of the file.
            if (strtab && strtab + off < elf.size())
                names.insert(std::string(elf.c_str() + strtab + off));
        }
    }
    return names;
}

// The Debian packages that hold the shared libraries the program names, as dpkg knows them.
std::vector<std::string> PackagesOf(const std::string& program)
{
    std::string libs;
    std::set<std::string> packages;
    const std::set<std::string> needed = NeededLibraries(program);
    // ldd lists indirect libraries too, which is why its lines are checked against needed below.
    // If it fails, the empty result makes Bundle use its fixed package list.
    if (Run({"ldd", program}, &libs) != 0)
        return {};
    size_t pos = 0;
    // A useful line looks like "libpng16.so.16 => /lib/libpng16.so.16 (0x...)". Lines without a
    // path after the arrow, such as a library that was not found, are passed over.
    while ((pos = libs.find("=> /", pos)) != std::string::npos) {
        const size_t lineStart = libs.rfind('\n', pos) == std::string::npos ? 0 : libs.rfind('\n', pos) + 1;
        const std::string soname = libs.substr(lineStart, libs.find(' ', libs.find_first_not_of(" \t", lineStart)) -
                                                              lineStart);
        // Skipping three characters lands on the path's '/', and the space before the load address
        // ends it.
        const size_t start = pos + 3, end = libs.find_first_of(" \n", start);
        std::error_code ec;
        const fs::path lib = fs::canonical(libs.substr(start, end - start), ec);
        pos = end;
        const size_t first = soname.find_first_not_of(" \t");
        // The soname still has ldd's leading tab, which must be cut off before it can match a name
        // from the ELF file.
        if (!needed.empty() && (first == std::string::npos || !needed.count(soname.substr(first))))
            continue;
        std::string owner;
        if (ec || Run({"dpkg-query", "-S", lib.string()}, &owner) != 0)
            continue;
        // dpkg-query answers like "libpng16-16:amd64: /usr/lib/...", so the cut leaves
        // libpng16-16. Where several packages share the file, the comma cuts after the first.
        owner = owner.substr(0, owner.find_first_of(":,"));
        if (!owner.empty())
            packages.insert(owner);
    }
    // The set has put the names in order and dropped repeats, so a package that holds two of the
    // libraries is listed once.
    return {packages.begin(), packages.end()};
}

// Copies the data folder, showing how far it is on a terminal.
bool CopyData(const fs::path& from, const fs::path& to, std::string& error)
{
    // The files are listed before any is copied, because the percentage needs the total size.
    std::vector<fs::path> files;
    uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // the creator's own error log is no part of the game
        if (it->is_regular_file() && it->path().filename() != "errmes.log") {
            files.push_back(it->path());
            total += it->file_size();
        }
    }
    // An error while walking the folder also ends the loop above, so it is tested here before a
    // partial list could be copied.
    if (ec) {
        error = from.string() + ": " + ec.message();
        return false;
    }
    const bool tty = isatty(2);
    const double mb = 1024.0 * 1024.0;
    std::fprintf(stderr, "copying the game: %zu files, %.1f MB\n", files.size(), total / mb);
    uintmax_t done = 0;
    std::vector<char> buf(1 << 20);
    // -1 differs from every percentage, so the first block draws the line even at 0%; after that
    // it is redrawn only when the number changes.
    int shown = -1;
    for (const fs::path& f : files) {
        // by name, not through the links: a linked file is copied into the bundle, never beside it
        const fs::path target = to / f.lexically_relative(from);
        fs::create_directories(target.parent_path(), ec);
        std::ifstream in(f, std::ios::binary);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!in || !out) {
            error = "cannot copy " + f.string() + " to " + target.string();
            return false;
        }
        while (in) {
            in.read(buf.data(), std::streamsize(buf.size()));
            // The last read usually fills only part of the buffer and ends the loop, so gcount and
            // not the buffer's size says how much to write.
            out.write(buf.data(), in.gcount());
            done += uintmax_t(in.gcount());
            // A total of 0, when there are only empty files, must not be divided by.
            const int percent = total ? int(done * 100 / total) : 100;
            if (tty && percent != shown) {
                shown = percent;
                std::fprintf(stderr, "\r  %3d%%  %.1f of %.1f MB", percent, done / mb, total / mb);
                std::fflush(stderr);
            }
        }
        // Buffered bytes may reach the disk only now, so a full disk can first show here.
        if (!out.flush()) {
            error = "cannot write " + target.string();
            return false;
        }
    }
    if (tty)
        std::fputc('\n', stderr);
    return true;
}

bool WriteText(const fs::path& path, const std::string& text, bool executable = false)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing writes out the buffer and records a failure in the stream, so the test has to follow
    // it.
    out.close();
    if (!out)
        return false;
    if (executable)
        chmod(path.c_str(), 0755);
    return true;
}

// A value of a desktop entry's Exec key, quoted: inside quotes '"', '`', '$' and '\' are escaped,
// and the file's own escaping doubles the backslash.
std::string ExecQuoted(const std::string& path)
{
    std::string q = "\"";
    for (char c : path) {
        // A folder /games/a$b is written as "/games/a\\$b": reading the entry takes away one
        // backslash, and splitting the Exec line takes the other. The launcher's sed command
        // applies the same quoting.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            q += "\\\\";
        q += c;
    }
    return q + "\"";
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at every position and
// the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The script resolves links to its own path before taking the folder. It compares the entry's
// whole Icon line, which has no quoting, to see whether the folder has moved, so DesktopEntry must
// write that line in the same form. The new entry is built in a second file and renamed over the
// old one; if that fails, the second file is removed and the game starts all the same.
std::string Launcher(const CGameManifest& m)
{
    // ENVIRON, not awk -v: awk would read the escapes in the value
    static const char kScript[] = R"SH(#!/bin/sh
# Starts @TITLE@ from wherever this folder is.
here=$(dirname "$(readlink -f "$0")")
# the desktop entry beside this script names it by its full path: after a move it is pointed
# here again
entry="$here/@ID@.desktop"
if [ -w "$entry" ] && ! grep -qxF "Icon=$here/@ID@.png" "$entry"; then
  quoted=$(printf '%s' "$here/@ID@" | sed 's/[\\"`$]/\\\\&/g')
  E="Exec=\"$quoted\"" I="Icon=$here/@ID@.png" \
    awk '/^Exec=/ { print ENVIRON["E"]; next } /^Icon=/ { print ENVIRON["I"]; next } { print }' \
    "$entry" > "$entry.new" && mv "$entry.new" "$entry" || rm -f "$entry.new"
fi
exec "$here/bin/tamberin" "$@"
)SH";
    return Replace(Replace(kScript, "@TITLE@", m.title), "@ID@", m.id);
}

// Needs `out` as an absolute path, since a desktop entry is not read relative to its own folder.
// The launcher later rewrites the Exec and Icon lines after a move and leaves the others alone.
std::string DesktopEntry(const CGameManifest& m, const fs::path& out)
{
    std::string e = "[Desktop Entry]\nType=Application\nName=" + m.title + "\n";
    if (!m.version.empty())
        e += "X-Version=" + m.version + "\n";
    e += "Comment=" + m.title + (m.version.empty() ? "" : " " + m.version) + "\n";
    e += "Exec=" + ExecQuoted((out / m.id).string()) + "\n";
    e += "Icon=" + (out / (m.id + ".png")).string() + "\n";
    e += "Terminal=false\nCategories=Game;AdventureGame;\n";
    return e;
}

// The line of '=' is as long as the heading: "Rain" with version "1.2" gives 4 + 3 + 1 = 8. The
// packages end up on the apt line as one command to copy.
std::string Readme(const CGameManifest& m, const std::vector<std::string>& packages)
{
    std::string r = m.title + (m.version.empty() ? "" : " " + m.version) + "\n" +
                    std::string(m.title.size() + (m.version.empty() ? 0 : m.version.size() + 1), '=') + "\n\n";
    r += "Starting the game\n\n"
         "    ./" + m.id + "\n\n"
         "from this folder, or double-click " + m.id + " in a file manager. The folder can be moved or\n"
         "copied anywhere: the game finds its program and data relative to itself.\n\n"
         "To put the game in the desktop's menu, start it once from where the folder will stay (that\n"
         "points " + m.id + ".desktop at this folder), then copy " + m.id + ".desktop to\n"
         "~/.local/share/applications/.\n\n"
         "Your settings and saves\n\n"
         "    settings:    ~/.config/" + m.id + "/Tamberin.ini\n"
         "    saves:       ~/.local/share/" + m.id + "/SaveData/\n"
         "    screenshots: ~/Pictures/" + (m.id == kDefaultGameId ? std::string("Tamberin") : m.id) + "/\n\n"
         "(or below $XDG_CONFIG_HOME, $XDG_DATA_HOME and the pictures folder when those are set).\n"
         "They stay when the game's folder is moved or deleted.\n\n"
         "What the game needs\n\n"
         "A 64-bit Linux desktop of the kind the game was made on (Debian 12 or a close relative)\n"
         "with these Debian packages installed; the game's folder does not carry them:\n\n"
         "    sudo apt install";
    for (const std::string& p : packages)
        r += " " + p;
    r += "\n\nThe opening movie also needs FFmpeg's libraries (Debian 12: libavformat59 libavcodec59\n"
         "libswscale6 libswresample4); without them the game starts with its logo instead.\n\n"
         "Alt+Enter or F11 switches between a window and full screen at any moment, and F12 saves\n"
         "a screenshot; the settings screen on the title holds the rest.\n";
    return r;
}

// Checks arguments, data, manifest, output folder and program before it creates anything, then
// writes the program, the data, the icon and the text files, and packs the folder last so that the
// archive holds them all.
int Bundle(const std::vector<std::string>& args)
{
    std::string data, out, program;
    bool tar = false, bad = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--tar")
            tar = true;
        else if (a == "--program" && i + 1 < args.size())
            program = args[++i];
        else if (a.size() > 1 && a[0] == '-')
            bad = true;
        else if (data.empty())
            data = a;
        else if (out.empty())
            out = a;
        else
            bad = true;
    }
    if (bad || data.empty() || out.empty()) {
        std::fprintf(stderr, "usage: tamberin-kit bundle DATA OUT [--tar] [--program FILE]\n");
        return 2;
    }
    std::error_code ec;
    const fs::path dataDir = fs::absolute(data).lexically_normal();
    fs::path outDir = fs::absolute(out).lexically_normal();
    // "out/" normalises to a path with an empty last part. Without this step the archive would be
    // named out/.tar.gz and tar would be given an empty folder name.
    if (outDir.filename().empty())
        outDir = outDir.parent_path();
    if (!fs::is_directory(dataDir, ec) || !fs::exists(dataDir / "graphic.arc", ec))
        return Fail(data + ": not a game's data folder (no graphic.arc)");
    const CGameManifest m = ReadGameManifest(dataDir.string());
    if (!m.Ok()) {
        for (const std::string& p : m.problems)
            std::fprintf(stderr, "%s/%s: %s\n", data.c_str(), kManifestName, p.c_str());
        return Fail("the game's manifest needs mending first (tamberin-kit check lists every fault)");
    }
    if (!m.present)
        std::fprintf(stderr, "tamberin-kit bundle: %s has no %s: the bundle plays as the game \"%s\" and shares "
                             "that game's settings and saves\n",
                     data.c_str(), kManifestName, kDefaultGameId);
    // An empty folder is accepted, but one with files is not, so that nothing from elsewhere gets
    // mixed into the bundle.
    if (fs::exists(outDir, ec) && !(fs::is_directory(outDir, ec) && fs::is_empty(outDir, ec)))
        return Fail(out + ": already exists and is not an empty folder");
    if (program.empty())
        program = FindProgram();
    // This also covers a path given with --program, which FindProgram has not looked at.
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return Fail("cannot find the game program tamberin (name it with --program FILE)");

    fs::create_directories(outDir / "bin", ec);
    if (ec)
        return Fail(outDir.string() + ": " + ec.message());
    fs::copy_file(program, outDir / "bin/tamberin", fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Fail("cannot copy " + program + ": " + ec.message());
    // The copy takes over the source's permissions, which may be narrower than players need.
    chmod((outDir / "bin/tamberin").c_str(), 0755);
    std::string error;
    if (!CopyData(dataDir, outDir / "share/tamberin", error))
        return Fail(error);

    // The launcher and the desktop entry both expect the icon under this name.
    const fs::path icon = outDir / (m.id + ".png");
    if (!m.icon.empty()) {
        fs::copy_file(dataDir / m.icon, icon, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return Fail("cannot copy the icon: " + ec.message());
    } else {
        CPngImage png;
        png.width = png.height = 256;
        png.rgba = DrawProgramIcon(256);
        if (!WritePngRgba(icon.string(), png, &error))
            return Fail(error);
    }
    std::vector<std::string> packages = PackagesOf(program);
    if (packages.empty())   // no dpkg here: what the Debian package of the engine depends on
        packages = {"libsdl2-2.0-0", "libfreetype6", "libfontconfig1", "libpng16-16", "libvorbisfile3",
                    "libespeak-ng1", "libx11-6"};
    // Added after the fallback so that both lists get it: a font is not a linked library, so ldd
    // cannot report it.
    packages.push_back("fonts-ipafont-gothic");   // the story's face, found through fontconfig
    if (!WriteText(outDir / m.id, Launcher(m), true) || !WriteText(outDir / (m.id + ".desktop"), DesktopEntry(m, outDir)) ||
        !WriteText(outDir / "README.txt", Readme(m, packages)))
        return Fail("cannot write into " + outDir.string());
    chmod((outDir / (m.id + ".desktop")).c_str(), 0755);
    std::printf("%s: %s%s%s, run ./%s\n", outDir.c_str(), m.title.c_str(), m.version.empty() ? "" : " ",
                m.version.c_str(), m.id.c_str());
    if (tar) {
        const std::string archive = outDir.string() + ".tar.gz";
        // With -C and the bare folder name, /home/a/rain is stored as rain/... and unpacks into
        // one folder. The archive is written beside the folder, so it does not pack itself.
        if (Run({"tar", "-czf", archive, "-C", outDir.parent_path().string(), outDir.filename().string()}) != 0)
            return Fail("tar could not write " + archive);
        std::printf("%s\n", archive.c_str());
    }
    return 0;
}

}  // namespace

static CKitCommand g_bundle("bundle",
                            "bundle DATA OUT [--tar] [--program FILE]  a folder players run: program, data, launcher",
                            Bundle);
