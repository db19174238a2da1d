// Where the program looks for its folders and for the product disc.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/Files.h"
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
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/"), dir.Path() + "tamberin/");
    env.Set("XDG_RUNTIME_DIR", "relative/run");   // not usable: the config folder it is
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/"), "/cfg/tamberin/");
    env.Set("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(InstanceLockDir("/cfg/tamberin/"), "/cfg/tamberin/");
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
