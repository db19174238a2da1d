// Where the program looks for its folders and for the product disc.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/Files.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

namespace {

// Sets or clears environment variables for one scope.
class CEnvScope {
public:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CEnvScope()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An ISO 9660 image as far as its primary volume descriptor, with the given volume label.
std::string IsoWithLabel(const std::string& label)
{
    std::string image(32768 + 2048, '\0');
    image[32768] = 1;
    image.replace(32769, 5, "CD001");
    image[32774] = 1;
    std::string field = label;
    field.resize(32, ' ');
    image.replace(32768 + 40, 32, field);
    return image;
}

}  // namespace

TEST(Files, WithoutHomeTheAccountsHomeIsUsedNeverTmp)
{
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    CEnvScope env;
    env.Set("HOME", nullptr);
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("XDG_DATA_HOME", nullptr);
    CFileSystem fs;
    EXPECT_EQ(fs.ConfigDir(), WithSlash(pw->pw_dir) + ".config/tamberin/");
    EXPECT_EQ(fs.DefaultSaveDir(), WithSlash(pw->pw_dir) + ".local/share/tamberin/SaveData/");
    env.Set("HOME", "");
    EXPECT_EQ(CFileSystem().ConfigDir(), WithSlash(pw->pw_dir) + ".config/tamberin/");
}

TEST(Files, TheInstanceLockLivesInTheRuntimeFolder)
{
    CTempDir dir;
    CEnvScope env;
    env.Set("XDG_RUNTIME_DIR", dir.Path().c_str());
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/", "tamberin"), dir.Path() + "tamberin/");
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/", "night-walk"), dir.Path() + "night-walk/");
    env.Set("XDG_RUNTIME_DIR", "relative/run");   // not usable: the config folder it is
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/", "tamberin"), "/cfg/tamberin/");
    env.Set("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/", "tamberin"), "/cfg/tamberin/");
}

// Each game has folders of its own, named by its id; "tamberin" keeps the folders every earlier
// version used, and folders set explicitly (tamberin-play's options) are not moved by the id.
TEST(Files, TheGameIdNamesItsFolders)
{
    CTempDir dir;
    CEnvScope env;
    env.Set("XDG_CONFIG_HOME", (dir.Path() + "cfg").c_str());
    env.Set("XDG_DATA_HOME", (dir.Path() + "share").c_str());
    CFileSystem fs;
    EXPECT_EQ(fs.GameId(), "tamberin");
    EXPECT_EQ(fs.ConfigDir(), dir.Path() + "cfg/tamberin/");
    EXPECT_EQ(fs.DefaultSaveDir(), dir.Path() + "share/tamberin/SaveData/");
    fs.SetGameId("night-walk");
    EXPECT_EQ(fs.ConfigDir(), dir.Path() + "cfg/night-walk/");
    EXPECT_EQ(fs.DefaultSaveDir(), dir.Path() + "share/night-walk/SaveData/");
    fs.SetConfigDir("/elsewhere/config");
    fs.SetDefaultSaveDir("/elsewhere/save");
    fs.SetGameId("other");
    EXPECT_EQ(fs.ConfigDir(), "/elsewhere/config/");
    EXPECT_EQ(fs.DefaultSaveDir(), "/elsewhere/save/");
}

// Two games hold their locks at once; a second copy of either is refused.
TEST(Files, TwoGamesHoldTheirLocksAtOnce)
{
    CTempDir dir;
    CEnvScope env;
    env.Set("XDG_RUNTIME_DIR", dir.Path().c_str());
    // a process takes its lock once and keeps it, so each game is a child process of its own
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    auto start = [&](const std::string& id, int holdFd) {
        pid_t pid = fork();
        if (pid == 0) {
            close(hold[1]);   // the parent's closing it is the signal to let go
            const bool got = AcquireInstanceLock(InstanceLockDir("/unused/", id), "Tamberin");
            char c = got ? 1 : 0;
            if (holdFd >= 0) {
                (void)!write(ready[1], &c, 1);
                if (got)
                    (void)!read(holdFd, &c, 1);   // hold the lock until the parent says
            }
            _exit(got ? 0 : 1);
        }
        return pid;
    };
    auto status = [](pid_t pid) {
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    pid_t first = start("tamberin", hold[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);   // the first game holds its lock before the others try
    EXPECT_EQ(c, 1);
    EXPECT_EQ(status(start("night-walk", -1)), 0);   // another game runs beside it
    EXPECT_EQ(status(start("tamberin", -1)), 1);     // a second copy of the same game does not
    close(hold[1]);
    EXPECT_EQ(status(first), 0);
    close(hold[0]);
    close(ready[0]);
    close(ready[1]);
}

// A disc is known by its volume label (udev's by-label links, else the label in the
// filesystem itself), wherever and under whatever folder name it is mounted.
TEST(Files, OpticalDiscsAreNamedByTheirVolumeLabel)
{
    CTempDir dir;
    const std::string d = dir.Path();
    WriteFileBytes(d + "sr0", IsoWithLabel("KOVRAN_DISC"));
    WriteFileBytes(d + "sr1", "");
    WriteFileBytes(d + "sr2", IsoWithLabel("OTHER_DISC"));
    WriteFileBytes(d + "sr3", "");
    std::filesystem::create_directories(d + "by-label");
    std::filesystem::create_symlink("../sr1", d + "by-label/KOVRAN\\x20VOICE");
    WriteFileBytes(d + "mounts", d + "sr0 /media/user/CDROM iso9660 ro,nosuid 0 0\n" +
                                     "/dev/sda1 / ext4 rw 0 0\n" +
                                     d + "sr1 /media/user/disc\\040two udf ro 0 0\n" +
                                     d + "sr2 /media/user/KOVRAN_DISC iso9660 ro 0 0\n" +
                                     d + "sr3 /mnt/KOVRAN_DISC iso9660 ro 0 0\n");
    std::vector<CFileSystem::Disc> discs = ListOpticalDiscs(d + "mounts", d + "by-label");
    ASSERT_EQ(discs.size(), 4u);
    struct {
        const char* root;
        const char* label;
    } expected[] = {
        {"/media/user/CDROM/", "KOVRAN_DISC"},         // the filesystem's own label
        {"/media/user/disc two/", "KOVRAN VOICE"},     // udev's link, escapes decoded
        {"/media/user/KOVRAN_DISC/", "OTHER_DISC"},    // the folder's name does not count
        {"/mnt/KOVRAN_DISC/", "KOVRAN_DISC"},          // no label to be read: the folder's name
    };
    for (size_t i = 0; i < discs.size(); ++i) {
        EXPECT_EQ(discs[i].root, expected[i].root);
        EXPECT_EQ(discs[i].label, expected[i].label) << discs[i].root;
    }
}

// Names copied from a disc may differ in case anywhere on the way: the folder and the file are
// both found, a name that is not there comes back as asked, and so does one already right.
TEST(Files, ResolveFixesTheCaseOfEveryNameOnTheWay)
{
    CTempDir dir;
    std::filesystem::create_directories(dir.File("Data/Sub"));
    ASSERT_TRUE(WriteFileBytes(dir.File("Data/Sub/Graphic.ARC"), "x"));
    CFileSystem fs;
    const struct {
        std::string asked, found;
    } cases[] = {
        {"Data/Sub/Graphic.ARC", "Data/Sub/Graphic.ARC"},
        {"Data/Sub/graphic.arc", "Data/Sub/Graphic.ARC"},
        {"data/sub/GRAPHIC.arc", "Data/Sub/Graphic.ARC"},
        {"Data/Sub/none.arc", "Data/Sub/none.arc"},
        {"data/sub/none.arc", "Data/Sub/none.arc"},
        {"Data/sub", "Data/Sub"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs.Resolve(dir.File(c.asked)), dir.File(c.found)) << c.asked;
}
