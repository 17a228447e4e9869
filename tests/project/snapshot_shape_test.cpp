/*
 * Checks which single error validate_snapshot_shape reports for a parsed project root, or that it
 * accepts the root. The root must be an object, and format must be a string equal to the board
 * format exactly. nodes, artboards and assets must each have the right kind when present. One
 * simdjson parser is reused for every case.
 */
#include "project/snapshot_shape.h"

#include <gtest/gtest.h>
#include <simdjson.h>

using namespace vistaloom;

TEST(ValidateSnapshotShape, ReportsTheFirstProblemInCheckOrder) {
    struct Case {
        std::string json;
        std::string error; // empty: accepted
    };
    // Checks run in a fixed order, whatever the member order: with both assets and nodes wrong,
    // nodes is reported. A non-string format counts as missing. Case or a leading space gives the
    // unknown-format error, with the value copied after the colon.
    const Case cases[] = {
        {R"([])", "项目文件根节点必须是对象"},
        {R"(null)", "项目文件根节点必须是对象"},
        {R"("com.vistaloom.board")", "项目文件根节点必须是对象"},
        {R"({})", "缺少 format 字段"},
        {R"({"format": 1})", "缺少 format 字段"},
        {R"({"format": null, "nodes": 3})", "缺少 format 字段"},
        {R"({"format": "com.vistaloom.Board"})", "未知项目格式: com.vistaloom.Board"},
        {R"({"format": " com.vistaloom.board"})", "未知项目格式:  com.vistaloom.board"},
        {R"({"format": "情绪板", "nodes": null})", "未知项目格式: 情绪板"},
        {R"({"format": ""})", "未知项目格式: "},
        {R"({"format": "com.vistaloom.board"})", ""},
        {R"({"format": "com.vistaloom.board", "nodes": null})", "nodes 字段必须是数组"},
        {R"({"format": "com.vistaloom.board", "nodes": [], "artboards": {}})", "artboards 字段必须是数组"},
        {R"({"format": "com.vistaloom.board", "assets": []})", "assets 字段必须是对象"},
        {R"({"format": "com.vistaloom.board", "assets": null})", "assets 字段必须是对象"},
        {R"({"assets": [], "format": "com.vistaloom.board", "nodes": {}})", "nodes 字段必须是数组"},
        {R"({"format": "com.vistaloom.board", "artboards": "x", "assets": 1})", "artboards 字段必须是数组"},
        // Contents are not looked at, and unknown members are fine.
        {R"({"format": "com.vistaloom.board", "version": 2, "nodes": [1, null, "x"], "artboards": [{}],
            "assets": {"a": 1, "b": {"dataUrl": 5}}})",
         ""},
    };
    simdjson::dom::parser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        simdjson::dom::element root;
        // Every input is valid JSON, so a failure can only come from the shape check.
        ASSERT_EQ(parser.parse(c.json).get(root), simdjson::SUCCESS);
        const auto result = validate_snapshot_shape(root);
        if (c.error.empty()) {
            // The streamed error() is only evaluated when the expectation fails, that is when the
            // result holds an error.
            EXPECT_TRUE(result.has_value()) << result.error();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}
