// The command list model: key-combination parsing, the operations and their numbering, and
// the rules for values that were never set.

#include <gtest/gtest.h>

#include <functional>

#include "model/cls_command.h"
#include "test_model_support.h"

namespace kelvora {
namespace {

using test::describe;
using test::describeKey;

// A mouse or joystick name in capitals at the very start is kept whole. Anything else is split at
// the plus signs and trimmed; modifiers set their flag wherever they stand, and of the other
// pieces the last becomes the key. So joy0 btn 1+2 splits into two pieces and only 2 is left,
// while MOUSE LEFT behind a space takes this second path and comes out trimmed.
TEST(ParseKeyString, SplitsModifiersFromTheKey) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Shift + Ctrl + A", "'A' shift=1 ctrl=1"},
        {"shift+a", "'a' shift=1"},  // modifiers in any case, key keeps its case
        {"ALT + {F4}", "'{F4}' alt=1"},
        {"Ctrl + Alt + Shift + {KP_5}", "'{KP_5}' shift=1 ctrl=1 alt=1"},
        {"Shift + ", "'' shift=1"},   // Shift pressed alone
        {"A + B", "'B'"},             // the last key wins
        {"Shift + +", "'' shift=1"},  // "+" is taken as a separator
        {"  x  ", "'x'"},
        {"", "''"},
        {"MOUSE LEFT", "'MOUSE LEFT'"},
        {"MOUSE WHEELUP", "'MOUSE WHEELUP'"},
        {"JOY0 BTN 1+2", "'JOY0 BTN 1+2'"},  // joystick button sets are not split
        {"JOY1 HAT 90", "'JOY1 HAT 90'"},
        {"Mouse left", "'Mouse left'"},   // the mouse test is case-sensitive
        {"joy0 btn 1+2", "'2'"},          // and so is the joystick test
        {" MOUSE LEFT", "'MOUSE LEFT'"},  // not at the start: a key name
        {"\xC3\xA9 + shift", "'\xC3\xA9' shift=1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeKey(parseKeyString(c.input)), c.expected) << "input: " << c.input;
    }
}

TEST(KeyRecordValues, EmptyCountsAsZeroAndOnlyOneSetsAFlag) {
    KeyRecord record;
    EXPECT_EQ(record.holdMs(), 0);
    EXPECT_EQ(record.delayMs(), 0);
    EXPECT_EQ(record.repeatCount(), 0);
    EXPECT_FALSE(record.shiftSet());

    // Flags are stored as numbers, and 2 is kept as given but does not count as set. Code that
    // tests a field for being non-zero would disagree with shiftSet().
    record.keyShift = 2;
    record.keyCtrl = 0;
    record.keyAlt = 1;
    record.keyHold = 150;
    EXPECT_FALSE(record.shiftSet());
    EXPECT_FALSE(record.ctrlSet());
    EXPECT_TRUE(record.altSet());
    EXPECT_EQ(record.holdMs(), 150);
}

// The switch is off here, whereas reading even an empty text leaves it on. A list made from
// scratch and one read from a file without a confidence line therefore differ.
TEST(CommandModel, FreshInstanceIsEmptyWithTheSwitchOff) {
    const cls_command model;
    EXPECT_EQ(describe(model), "type=0 input=none conf=0 | groups");
}

// The fourth argument of addKey() is the number of the command, counted from 1 in the order of
// adding. Both keystrokes name command 2, so fire keeps an empty list. The zeros passed for MOUSE
// LEFT are stored as values, which is why describe() prints them instead of leaving the fields
// out.
TEST(CommandModel, AddKeyAppendsToTheCommandsKeystrokes) {
    cls_command model;
    model.addGroup("weapons");
    ASSERT_TRUE(model.addCommand("fire", 1));
    ASSERT_TRUE(model.addCommand("reload", 0));
    ASSERT_TRUE(model.addKey("Shift + r", 100, 50, 2, 3));
    ASSERT_TRUE(model.addKey("MOUSE LEFT", 0, 0, 2, 0));
    EXPECT_EQ(describe(model),
              "type=0 input=none conf=0 | groups 'weapons' | 'fire'/1 [] | 'reload'/0 ['r' "
              "hold=100 delay=50 repeat=3 shift=1, 'MOUSE LEFT' hold=0 delay=0 repeat=0]");
}

TEST(CommandModel, ErasingTheLastKeystrokeLeavesAnEmptyListThatCanGrowAgain) {
    cls_command model;
    model.addCommand("jump", 0);
    model.addKey("{SPACE}", 0, 0, 1, 0);
    ASSERT_TRUE(model.eraseKey(1, 0));
    // keys() answers null for a number outside the list, so a command without keystrokes and a
    // missing command can be told apart.
    EXPECT_TRUE(model.keys(1)->empty());
    ASSERT_TRUE(model.addKey("j", 0, 0, 1, 0));
    EXPECT_EQ(describe(model),
              "type=0 input=none conf=0 | groups | 'jump'/0 ['j' hold=0 delay=0 repeat=0]");
}

TEST(CommandModel, EraseKeyRemovesOnePositionCountedFromZero) {
    cls_command model;
    model.addCommand("combo", 0);
    for (const char* key : {"a", "b", "c"}) {
        model.addKey(key, 0, 0, 1, 0);
    }
    // The first argument counts commands from 1, the second counts keystrokes from 0, so this
    // removes b.
    ASSERT_TRUE(model.eraseKey(1, 1));
    ASSERT_EQ(model.keys(1)->size(), 2u);
    EXPECT_EQ((*model.keys(1))[0].keyString, "a");
    EXPECT_EQ((*model.keys(1))[1].keyString, "c");
}

TEST(CommandModel, EraseGroupRenumbersAndFreesItsCommands) {
    cls_command model;
    for (const char* group : {"a", "b", "c"}) {
        model.addGroup(group);
    }
    for (std::int16_t group = 0; group <= 3; ++group) {
        model.addCommand("cmd" + std::to_string(group), group);
        model.addKey("k" + std::to_string(group), 0, 0, static_cast<std::int16_t>(group + 1), 0);
    }
    // The numbers above the erased group move down by one: cmd1 stays in group 1, and cmd3 goes
    // from 3 to 2, which is where the name c now stands. cmd2 was in the erased group, so it gets
    // 0 and stays in the list with its keystrokes.
    ASSERT_TRUE(model.eraseGroup(2));
    EXPECT_EQ(
        describe(model),
        "type=0 input=none conf=0 | groups 'a' 'c'"
        " | 'cmd0'/0 ['k0' hold=0 delay=0 repeat=0] | 'cmd1'/1 ['k1' hold=0 delay=0 repeat=0]"
        " | 'cmd2'/0 ['k2' hold=0 delay=0 repeat=0] | 'cmd3'/2 ['k3' hold=0 delay=0 repeat=0]");
}

TEST(CommandModel, EraseCommandKeepsKeystrokesWithTheirCommands) {
    cls_command model;
    for (int i = 1; i <= 3; ++i) {
        model.addCommand("c" + std::to_string(i), 0);
        model.addKey("k" + std::to_string(i), 0, 0, static_cast<std::int16_t>(i), 0);
    }
    ASSERT_TRUE(model.eraseCommand(1));
    ASSERT_EQ(model.commandCount(), 2);
    // cKeys runs parallel to the commands, one list at each position. An erasure has to take out
    // both entries; otherwise c2 would show k1 and c3 would show k2.
    ASSERT_EQ(model.cKeys.size(), 2u);
    EXPECT_EQ(model.command(1)->commandString, "c2");
    EXPECT_EQ((*model.keys(1))[0].keyString, "k2");
    EXPECT_EQ(model.command(2)->commandString, "c3");
    EXPECT_EQ((*model.keys(2))[0].keyString, "k3");
}

TEST(CommandModel, ModifyCommandKeepsItsKeystrokes) {
    cls_command model;
    model.addGroup("g");
    model.addCommand("old", 0);
    model.addKey("a", 10, 20, 1, 1);
    model.addKey("b", 0, 0, 1, 0);
    const KeyList before = *model.keys(1);
    ASSERT_TRUE(model.modifyCommand(1, "new", 1));
    EXPECT_EQ(*model.command(1), (CommandRecord{"new", 1}));
    EXPECT_EQ(*model.keys(1), before);
}

// Undo puts back what an erasure took: every erase followed by its insert gives the list back
// as it was, whichever position it was taken from.
TEST(CommandModel, InsertsUndoErasures) {
    cls_command base;
    for (const char* group : {"a", "b", "c"}) {
        base.addGroup(group);
    }
    // Commands without a group stand at both ends, and group 2 has two members that are not
    // neighbours, so erasing it has to handle members, lower and higher group numbers and commands
    // without a group at once.
    const std::int16_t groups[] = {0, 2, 1, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        base.addCommand("cmd" + std::to_string(i + 1), groups[i]);
        base.addKey("k" + std::to_string(i + 1), 10, 20, static_cast<std::int16_t>(i + 1), 1);
    }
    for (std::int32_t k = 1; k <= base.commandCount(); ++k) {
        cls_command model = base;
        const CommandRecord record = *model.command(k);
        const KeyList keys = *model.keys(k);
        ASSERT_TRUE(model.eraseCommand(k));
        ASSERT_TRUE(model.insertCommand(k, record, keys));
        EXPECT_EQ(describe(model), describe(base)) << "command " << k;
    }
    for (std::int32_t g = 1; g <= base.groupCount(); ++g) {
        cls_command model = base;
        const std::string name = *model.group(g);
        // Members have to be collected before the erasure, which sets them to 0, where they can no
        // longer be told from commands that never had a group. For group 2 these are commands 2
        // and 4; the insertion gives them 2 again and moves cmd5 from 2 back to 3.
        const std::vector<std::int32_t> members = model.commandsInGroup(g);
        ASSERT_TRUE(model.eraseGroup(g));
        ASSERT_TRUE(model.insertGroup(g, name, members));
        EXPECT_EQ(describe(model), describe(base)) << "group " << g;
    }
    for (std::int32_t k = 1; k <= base.commandCount(); ++k) {
        cls_command model = base;
        const KeyRecord record = (*model.keys(k))[0];
        ASSERT_TRUE(model.eraseKey(k, 0));
        ASSERT_TRUE(model.insertKey(k, 0, record));
        EXPECT_EQ(describe(model), describe(base)) << "keystroke of command " << k;
    }
    EXPECT_EQ(base.commandsInGroup(2), (std::vector<std::int32_t>{2, 4}));
    EXPECT_TRUE(base.commandsInGroup(0).size() == 2);
}

TEST(CommandModel, AssignActivationKeyParsesTheString) {
    cls_command model;
    model.assignActivationKey("Ctrl + {F12}");
    // The input can be empty, and dereferencing it then would be undefined, so the test stops here
    // if nothing was set.
    ASSERT_TRUE(model.vActivationKey);
    EXPECT_EQ(describeKey(*model.vActivationKey), "'{F12}' ctrl=1");
}

TEST(CommandModel, NumbersOutsideTheListsChangeNothing) {
    cls_command base;
    base.addGroup("g1");
    base.addGroup("g2");
    base.addCommand("c1", 1);
    base.addKey("a", 0, 0, 1, 0);
    base.addCommand("c2", 0);

    struct Case {
        const char* name;
        std::function<bool(cls_command&)> operation;
    };
    // An insertion accepts one position more than an erasure, since it may append: with two
    // commands 1 to 3 are allowed and 4 is the first refused, and with one keystroke the positions
    // are 0 and 1. For commands, group 0 is valid and means no group, so -1 is the nearest refused
    // number below.
    const Case cases[] = {
        {"addCommand to group 3", [](cls_command& m) { return m.addCommand("x", 3); }},
        {"addCommand to group -1", [](cls_command& m) { return m.addCommand("x", -1); }},
        {"addKey to command 0", [](cls_command& m) { return m.addKey("x", 0, 0, 0, 0); }},
        {"addKey to command 3", [](cls_command& m) { return m.addKey("x", 0, 0, 3, 0); }},
        {"addKey to command -1", [](cls_command& m) { return m.addKey("x", 0, 0, -1, 0); }},
        {"eraseGroup 0", [](cls_command& m) { return m.eraseGroup(0); }},
        {"eraseGroup 3", [](cls_command& m) { return m.eraseGroup(3); }},
        {"eraseCommand 0", [](cls_command& m) { return m.eraseCommand(0); }},
        {"eraseCommand 3", [](cls_command& m) { return m.eraseCommand(3); }},
        {"eraseCommand huge", [](cls_command& m) { return m.eraseCommand(INT32_MAX); }},
        {"eraseKey of command 3", [](cls_command& m) { return m.eraseKey(3, 0); }},
        {"eraseKey position 1 of 1", [](cls_command& m) { return m.eraseKey(1, 1); }},
        {"eraseKey position -1", [](cls_command& m) { return m.eraseKey(1, -1); }},
        {"eraseKey of a command without keys", [](cls_command& m) { return m.eraseKey(2, 0); }},
        {"modifyCommand 0", [](cls_command& m) { return m.modifyCommand(0, "x", 0); }},
        {"modifyCommand 3", [](cls_command& m) { return m.modifyCommand(3, "x", 0); }},
        {"modifyCommand to group 3", [](cls_command& m) { return m.modifyCommand(1, "x", 3); }},
        {"modifyCommand to group -1", [](cls_command& m) { return m.modifyCommand(1, "x", -1); }},
        {"insertCommand at 0",
         [](cls_command& m) {
             return m.insertCommand(0, {"x", 0}, {});
         }},
        {"insertCommand at 4",
         [](cls_command& m) {
             return m.insertCommand(4, {"x", 0}, {});
         }},
        {"insertCommand to group 3",
         [](cls_command& m) {
             return m.insertCommand(1, {"x", 3}, {});
         }},
        {"insertGroup at 0", [](cls_command& m) { return m.insertGroup(0, "x", {}); }},
        {"insertGroup at 4", [](cls_command& m) { return m.insertGroup(4, "x", {}); }},
        {"insertGroup with command 3", [](cls_command& m) { return m.insertGroup(1, "x", {3}); }},
        {"insertKey past the end", [](cls_command& m) { return m.insertKey(1, 2, {}); }},
        {"insertKey at -1", [](cls_command& m) { return m.insertKey(1, -1, {}); }},
        {"insertKey to command 3", [](cls_command& m) { return m.insertKey(3, 0, {}); }},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps a change that slips through from blurring the next case. A refusal
        // has to be complete: modifyCommand to group 3 may not change the name either, and
        // insertGroup with the missing command 3 may not add the group.
        cls_command model = base;
        EXPECT_FALSE(c.operation(model)) << c.name;
        EXPECT_EQ(describe(model), describe(base)) << c.name;
    }
    // Access by number keeps the same bounds and answers null outside them.
    EXPECT_EQ(base.command(0), nullptr);
    EXPECT_EQ(base.command(3), nullptr);
    EXPECT_EQ(base.keys(3), nullptr);
    EXPECT_EQ(base.group(0), nullptr);
    EXPECT_EQ(*base.group(2), "g2");
}

}  // namespace
}  // namespace kelvora
