// The local pane's commands on a real temporary folder, through the dispatcher.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "command_fixture.hpp"
#include "kelo/ssh/file_listing.hpp"

namespace {

using nlohmann::json;

class LocalFiles : public kelo_test::CommandFixture {
protected:
    std::string root() const { return (dir_ / "files").string(); }
    void SetUp() override {
        CommandFixture::SetUp();
        std::filesystem::create_directories(dir_ / "files");
    }
    static std::string args(std::initializer_list<std::pair<const char*, json>> kv) {
        json a = json::object();
        for (const auto& [k, v] : kv) a[k] = v;
        return a.dump();
    }
};

TEST_F(LocalFiles, JoinAndParent) {
    struct Join {
        const char* dir;
        const char* name;
        const char* want;
    };
    const Join joins[] = {{"/Users/ana", "notas.txt", "/Users/ana/notas.txt"},
                          {"/Users/ana/", "notas.txt", "/Users/ana/notas.txt"},
                          {"/Users/ana", "/tmp", "/tmp"},
                          {"", "notas.txt", "notas.txt"},
                          {"/a", "", "/a/"},
                          {"/a", "../b", "/a/../b"}};
    for (const auto& j : joins) EXPECT_EQ(call_ok("local_join", args({{"dir", j.dir}, {"name", j.name}})), j.want);

    struct Parent {
        const char* path;
        json want;
    };
    const Parent parents[] = {{"/Users/ana/notas.txt", "/Users/ana"}, {"/Users/ana/", "/Users"}, {"/Users", "/"},
                              {"/", nullptr},  {"", nullptr},  {"notas.txt", ""},  {"a//b///", "a"},
                              {"/a/./b", "/a"}, {"a/..", "a"},  {"./a", "."},      {"//", nullptr}};
    for (const auto& p : parents) EXPECT_EQ(call_ok("local_parent", args({{"path", p.path}})), p.want) << p.path;
}

TEST_F(LocalFiles, HomeIsTheUsersHome) {
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(call_ok("local_home"), "/home/someone");
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(LocalFiles, ListSortsAndDescribesEntries) {
    auto p = dir_ / "files";
    std::ofstream(p / "b.txt") << "hello";
    std::ofstream(p / "A.txt") << "";
    std::filesystem::create_directory(p / "zeta");
    std::filesystem::create_directory(p / "Alpha");
    std::filesystem::create_symlink(p / "zeta", p / "link-to-dir");
    std::filesystem::create_symlink(p / "missing", p / "dangling");
    chmod((p / "b.txt").c_str(), 0640);

    auto list = call_ok("local_list", args({{"path", root()}}));
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "link-to-dir", "zeta", "A.txt", "b.txt", "dangling"}));
    for (const auto& e : list) {
        if (e["name"] == "b.txt") {
            EXPECT_EQ(e["size"], 5);
            EXPECT_EQ(e["permissions"], "rw-r-----");
            EXPECT_EQ(e["path"], root() + "/b.txt");
            EXPECT_TRUE(e["modified"].is_number());
        }
        if (e["name"] == "link-to-dir") {
            EXPECT_EQ(e["isDir"], true);
            EXPECT_EQ(e["isSymlink"], true);
        }
        if (e["name"] == "dangling") {
            EXPECT_EQ(e, json::parse(R"({"name":"dangling","path":")" + root() +
                                     R"(/dangling","isDir":false,"isSymlink":true,"size":0,"modified":null,"permissions":null})"));
        }
    }
    auto err = call_err("local_list", args({{"path", root() + "/nope"}}));
    EXPECT_EQ(err["code"], "files");
    EXPECT_EQ(err["message"], "no se pudo abrir " + root() + "/nope: No such file or directory (os error 2)");
}

TEST_F(LocalFiles, SortOrder) {
    auto entry = [](const char* name, bool dir) {
        kelo_core::FileEntry e;
        e.name = name;
        e.is_dir = dir;
        return e;
    };
    std::vector<kelo_core::FileEntry> v{entry("b", false),    entry("A", false),     entry("a", false),
                                        entry("file2", false), entry("file10", false), entry("Ζ", true),
                                        entry("z", true),      entry("ΣΑΣ", false),    entry("σας", false)};
    kelo_ssh::sftp::sort_entries(v);
    std::vector<std::string> names;
    for (const auto& e : v) names.push_back(e.name);
    // Directories first; lower-cased code points; ties keep their order.
    EXPECT_EQ(names, (std::vector<std::string>{"z", "Ζ", "A", "a", "b", "file10", "file2", "ΣΑΣ", "σας"}));
}

TEST_F(LocalFiles, MakeRenameRemove) {
    std::string d = root() + "/new";
    EXPECT_EQ(call_ok("local_mkdir", args({{"path", d}})), nullptr);
    EXPECT_EQ(call_err("local_mkdir", args({{"path", d}})),
              json::parse(R"j({"code":"files","message":"File exists (os error 17)"})j"));
    EXPECT_EQ(call_err("local_mkdir", args({{"path", root() + "/missing/child"}})),
              json::parse(R"j({"code":"files","message":"No such file or directory (os error 2)"})j"));

    std::ofstream(d + "/f") << "x";
    EXPECT_EQ(call_ok("local_rename", args({{"from", d + "/f"}, {"to", d + "/g"}})), nullptr);
    EXPECT_TRUE(std::filesystem::exists(d + "/g"));
    EXPECT_EQ(call_err("local_rename", args({{"from", d + "/f"}, {"to", d + "/h"}}))["code"], "files");

    // Kind mismatches remove nothing.
    EXPECT_EQ(call_err("local_remove", args({{"path", d}, {"isDir", false}}))["code"], "files");
    EXPECT_EQ(call_err("local_remove", args({{"path", d + "/g"}, {"isDir", true}}))["message"],
              "Not a directory (os error 20)");
    EXPECT_TRUE(std::filesystem::exists(d + "/g"));

    // A folder holding a link to another folder: the link goes, its target stays.
    std::string other = root() + "/other";
    std::filesystem::create_directory(other);
    std::ofstream(other + "/keep") << "k";
    std::filesystem::create_directory_symlink(other, d + "/link");
    EXPECT_EQ(call_ok("local_remove", args({{"path", d}, {"isDir", true}})), nullptr);
    EXPECT_FALSE(std::filesystem::exists(d));
    EXPECT_TRUE(std::filesystem::exists(other + "/keep"));

    // A link given as the folder is removed as a link.
    std::filesystem::create_directory_symlink(other, root() + "/alias");
    EXPECT_EQ(call_ok("local_remove", args({{"path", root() + "/alias"}, {"isDir", true}})), nullptr);
    EXPECT_TRUE(std::filesystem::exists(other + "/keep"));
    EXPECT_EQ(call_ok("local_remove", args({{"path", other + "/keep"}, {"isDir", false}})), nullptr);

    // Cut at the NUL, each path would name the folder `other` itself.
    const std::string cut = other + std::string("\0/x", 3);
    const json refused = json::parse(R"j({"code":"files","message":"Invalid argument (os error 22)"})j");
    EXPECT_EQ(call_err("local_remove", args({{"path", cut}, {"isDir", true}})), refused);
    EXPECT_EQ(call_err("local_rename", args({{"from", cut}, {"to", root() + "/moved"}})), refused);
    EXPECT_EQ(call_err("local_list", args({{"path", cut}})), refused);
    EXPECT_TRUE(std::filesystem::is_directory(other));
}

}  // namespace
