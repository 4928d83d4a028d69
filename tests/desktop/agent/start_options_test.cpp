/*
 * Checks how the options of an agent start are read from JSON that arrives over IPC. The same
 * StartOptions can come as an object with named keys or as an array in field order, and the nested
 * folder choice accepts both forms too. The second test pins the exact error texts, so a change in
 * wording fails here even if the refusal itself still works.
 */
#include "desktop/agent/launch.hpp"

#include <gtest/gtest.h>

using app_lib::desktop::agent::StartOptions;
using app_lib::framework::Json;

namespace {
// Gives the refusal as text, or "<ok>" when the input was accepted, so a comparison with an
// expected message then fails readably.
std::string error_of(const char* text)
{
    auto r = StartOptions::from_ipc(Json::parse(text));
    return r ? std::string("<ok>") : r.error();
}
}

TEST(AgentStartOptions, StartOptionsAsAnObjectOrAnArray)
{
    // A null for an optional field reads as absent, and the key "unknown" is skipped without an
    // error.
    const auto object = StartOptions::from_ipc(Json::parse(R"({"provider":"codex","resume":null,
        "permissionMode":"auto","model":"m","folderConfig":{"path":"/w","choice":"ignore"},"unknown":5})"));
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->provider, "codex");
    EXPECT_EQ(object->resume, std::nullopt);
    EXPECT_EQ(object->permission_mode, "auto");
    // A text field that was not given is an empty string, while an optional one such as resume is
    // nullopt.
    EXPECT_EQ(object->system_prompt, "");
    EXPECT_EQ(object->model, "m");
    ASSERT_TRUE(object->folder_config);
    EXPECT_EQ(object->folder_config->path, "/w");
    EXPECT_EQ(object->folder_config->choice, "ignore");

    const auto array =
        StartOptions::from_ipc(Json::parse(R"([null,"ab","cd","manual","prompt",null,"high",["/x","use"]])"));
    // Values are taken by position: "cd" is third and becomes resume_at, "prompt" is fifth, "high"
    // is seventh, and the inner array in eighth place gives path and choice.
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->provider, std::nullopt);
    EXPECT_EQ(array->resume_at, "cd");
    EXPECT_EQ(array->system_prompt, "prompt");
    EXPECT_EQ(array->effort, "high");
    ASSERT_TRUE(array->folder_config);
    EXPECT_EQ(array->folder_config->choice, "use");

    // An array may stop early; the fields after its end keep their defaults.
    const auto shorter = StartOptions::from_ipc(Json::parse(R"(["claude"])"));
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->permission_mode, "");
    const auto none = StartOptions::from_ipc(Json::parse(R"({"folderConfig":null})"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->folder_config);
}

TEST(AgentStartOptions, RefusalsInTheReadersWording)
{
    EXPECT_EQ(error_of(R"("claude")"), R"(invalid type: string "claude", expected struct StartOptions)");
    EXPECT_EQ(error_of(R"({"permissionMode":5})"), "invalid type: integer `5`, expected a string");
    // A folder choice needs both of its parts in either form: as an object the missing key is
    // named, as an array the length is.
    EXPECT_EQ(error_of(R"({"folderConfig":{"path":"/w"}})"), "missing field `choice`");
    EXPECT_EQ(error_of(R"({"folderConfig":["/w"]})"), "invalid length 1, expected struct FolderChoice with 2 elements");
    // Nine elements are one more than the eight accepted above. The length is what gets reported,
    // although the numbers would not suit text fields either.
    EXPECT_EQ(error_of("[1,2,3,4,5,6,7,8,9]"), "invalid length 9, expected fewer elements in array");
}
