#include "service/core/vse_server.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const initial_account initial{"admin", "pw", "token-1"};

std::unique_ptr<vse_server> makeServer(const service_paths& paths, std::string* printed = nullptr)
{
    testing::internal::CaptureStdout();
    auto server = std::make_unique<vse_server>(
        paths, user_id_key(std::vector<unsigned char>(32, 3)), initial);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    return server;
}

TEST(VseServer, RecordsPostActionScriptsByFileNameSkippingHiddenOnes)
{
    temp_folder temp;
    const auto paths = service_paths::under(temp.path());
    fs::create_directories(paths.postActionsDir);
    for (const char* name : {"b.cmd", "a.bat", ".hidden"})
        std::ofstream(paths.postActionsDir + "/" + name) << "x";

    const auto server = makeServer(paths);
    std::vector<std::string> names{"kept"};
    server->getPostActionNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.bat", "b.cmd"}));
    EXPECT_EQ(server->getPostActionPath("a.bat"), paths.postActionsDir + "/a.bat");
    EXPECT_EQ(server->getPostActionPath("c.bat"), "");
    EXPECT_EQ(server->getPostActionPath(".hidden"), "");
}

TEST(VseServer, StartsWithoutPostActionFolderOrMp4box)
{
    temp_folder temp;
    const auto paths = service_paths::under(temp.path());
    std::string printed;
    const auto server = makeServer(paths, &printed);

    std::vector<std::string> names;
    server->getPostActionNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(server->isMp4boxAvailable());
    const std::string missing = "\nMP4Box binary NOT FOUND at " + paths.mp4boxPath + "!\n";
    const auto first = printed.find(missing);
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find(missing, first + 1), std::string::npos);
    EXPECT_NE(printed.find("\nvse_server INTEL\n"), std::string::npos);
}

TEST(VseServer, AFolderAtTheMp4boxPathCountsAsMissing)
{
    temp_folder temp;
    auto paths = service_paths::under(temp.path());
    paths.mp4boxPath = temp.path() + "/MP4Box";
    fs::create_directories(paths.mp4boxPath);
    EXPECT_FALSE(makeServer(paths)->isMp4boxAvailable());
}

TEST(VseServer, FindsAnMp4boxStandIn)
{
    temp_folder temp;
    auto paths = service_paths::under(temp.path());
    paths.mp4boxPath = temp.path() + "/MP4Box";
    std::ofstream(paths.mp4boxPath) << "#!/bin/sh\necho \"$@\" > \"$0.args\"\n";
    fs::permissions(paths.mp4boxPath, fs::perms::owner_all);
    EXPECT_TRUE(makeServer(paths)->isMp4boxAvailable());
    std::ifstream args(paths.mp4boxPath + ".args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "-version");
}

TEST(VseServer, OnlyTheInitialAccountExistsAtStart)
{
    temp_folder temp;
    const auto server = makeServer(service_paths::under(temp.path()));
    EXPECT_EQ(server->registeredUsers.userCount(), 1u);
    EXPECT_EQ(server->registeredUsers.findUser("admin", "pw"), 1);
}

TEST(VseServer, ParameterUserDefaultsInsertOrReplace)
{
    temp_folder temp;
    const auto server = makeServer(service_paths::under(temp.path()));
    server->setParamUsrDefault("Gain", "1");
    server->setParamUsrDefault("Gain", "2");
    server->setParamUsrDefault("Mode", "x");
    EXPECT_EQ(server->paramUsrDefaultsCopy(),
              (std::map<std::string, std::string>{{"Gain", "2"}, {"Mode", "x"}}));
}

} // namespace
