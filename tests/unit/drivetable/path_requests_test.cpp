// Paths named before the picker: marked and chosen by their whole DOS path (never by a part
// of it), each once; one the scan did not record marks and chooses nothing.
#include "drivetable/path_requests.h"

#include "tests/unit/drivetable/drive_fixture.h"

class PathRequestsTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    PathRequests = PathRequestList{};
    Start("");
    MakeScanList({"C:", "C:\\D10", "C:\\D1", "C:\\D1\\SUB", "C:\\D1"});
  }
  void TearDown() override {
    PathRequests = PathRequestList{};
    DriveTest::TearDown();
  }
  static void Ask(std::initializer_list<const char*> marks, const char* up = "", const char* down = "") {
    for (const char* m : marks) PathRequests.Marks[static_cast<std::size_t>(PathRequests.MarkCount++)] = m;
    PathRequests.Upload = up;
    PathRequests.Download = down;
  }
  std::vector<int> Marks() const {
    std::vector<int> marked;
    for (auto& r : WorkFile()) marked.push_back(r.second);
    return marked;
  }
};

TEST_F(PathRequestsTest, WholePathsEachOnceAndTheDefaults) {
  Ask({"C:\\D1", "C:", "C:\\D1"}, "C:\\D1\\SUB", "C:\\D10");
  EXPECT_TRUE(PathRequestsGiven());
  Text<32> missing;
  ASSERT_TRUE(ApplyPathRequests(missing));
  // The first record of a path counts; C:\D10 and C:\D1\SUB hold "C:\D1" but are not it.
  EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 1, 0, 0}));
  EXPECT_EQ(MarkedCount, 2);
  EXPECT_EQ(UploadChoice.Str(), "C:\\D1\\SUB");
  EXPECT_EQ(DownloadChoice.Str(), "C:\\D10");
  EXPECT_TRUE(PathRequests.Applied);
}

TEST_F(PathRequestsTest, AMissingPathMarksAndChoosesNothing) {
  for (const char* absent : {"mark", "upload", "download"}) {
    PathRequests = PathRequestList{};
    UploadChoice = "C:\\D10";
    std::string a = absent;
    Ask({"C:", a == "mark" ? "C:\\D" : "C:\\D1"}, a == "upload" ? "C:\\D1\\SU" : "",
        a == "download" ? "D:" : "");
    Text<32> missing;
    EXPECT_FALSE(ApplyPathRequests(missing)) << absent;
    EXPECT_EQ(missing.Str(), a == "mark" ? "C:\\D" : a == "upload" ? "C:\\D1\\SU" : "D:") << absent;
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0, 0})) << absent;
    EXPECT_EQ(MarkedCount, 0) << absent;
    EXPECT_EQ(UploadChoice.Str(), "C:\\D10") << absent;
    EXPECT_FALSE(PathRequests.Applied) << absent;
  }
}
