// Saves made through the application: a save the story refuses keeps the save screen open with
// its notice, and nothing of the slot or the last slot changes.
#include "tests/screens/AppFixture.h"

#include <filesystem>

#include "platform/Types.h"

using namespace appfixture;

class AppSaveTest : public AppFixture {};

TEST_F(AppSaveTest, ASaveTheStoryRefusesKeepsTheScreenOpenWithItsNotice)
{
    ToStory();
    g_saveData->SetLastSlot(4);
    app->OpenSaveScreen();
    ASSERT_TRUE(app->saveLoad);
    // the page's block has returned since the page began: the story cannot be saved here
    app->story->SetResumeBlock("gone");
    app->saveLoad->chosenSlot = 2;
    app->saveLoad->outcome = 1;
    app->OnKeyUp(VK_F1);   // any key release lets the application look at the outcome
    ASSERT_TRUE(app->saveLoad) << "the save screen closed";
    EXPECT_EQ(app->saveLoad->outcome, 0);
    EXPECT_EQ(app->saveLoad->notice.Text(), kTextSaveRefused);
    EXPECT_FALSE(std::filesystem::exists(SaveFile(2)));
    EXPECT_EQ(g_saveData->LastSlot(), 4);
    RunFor(50);
    EXPECT_NE(PresentedAt(300, 470), kSaveBackColour) << "the notice is not drawn";
    EXPECT_EQ(PresentedAt(40, 470), kSaveBackColour);

    // a good save afterwards closes the screen as ever
    app->story->SetResumeBlock("main");
    app->saveLoad->outcome = 1;
    app->OnKeyUp(VK_F1);
    EXPECT_FALSE(app->saveLoad);
    EXPECT_TRUE(std::filesystem::exists(SaveFile(2)));
    EXPECT_EQ(g_saveData->LastSlot(), 3);
}
