/*
 * Maps named keys to getters and setters on a ReceiverModel, for the simulator's set, get and keys
 * control lines. A table built once, from fixedKeys followed by copyKeys for both firmware copies,
 * is searched linearly by exact name. Each setter parses its text, rejects a value outside its
 * form by returning false, and otherwise changes the state through ReceiverModel::modify or a
 * model setting; setStateValue turns a false into an error naming the key's form. Two key families
 * live outside the table: memory.ADDR words, readable and writable, and flash.ADDR blocks, read
 * only.
 */
#include "state_keys.h"

#include "bluetooth_module.h"
#include "byte_order.h"
#include "flash_memory.h"
#include "hex_text.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace skrib::sim {
namespace {

using Getter = std::function<std::string(const ReceiverModel &)>;
// False when the value is not of the key's form.
using Setter = std::function<bool(ReceiverModel &, std::string_view)>;

// One table entry: the name as typed, the form shown in help and in setter errors, the meaning for
// help, and the getter and setter.
struct Key {
    std::string_view name;
    std::string_view form;
    std::string_view meaning;
    Getter get;
    Setter set;  // empty: read only
};

// Keys with these prefixes are handled before the table: memory.ADDR only when ADDR parses and is
// in range, flash. always, so table names use "flash-" instead.
constexpr std::string_view kMemoryPrefix = "memory.";
constexpr std::string_view kFlashBlockPrefix = "flash.";

// Decimal, or hexadecimal after 0x or 0X, and the whole text must be used: "0x1F" gives 31, while
// "12a", "0x", "" and "-1" fail, and so does a value too big for unsigned long.
std::optional<unsigned long> parseNumber(std::string_view text)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Comma-separated items, each an optional minus sign and a parseNumber value, and exactly count of
// them: "1,-2,0x10" with count 3 gives {1, -2, 16}, while "1,2" or "1,,2" fails. An empty text is
// one empty item and fails.
std::optional<std::vector<long>> parseList(std::string_view text, std::size_t count)
{
    std::vector<long> values;
    while (true) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        bool negative = item.starts_with('-');
        if (negative)
            item.remove_prefix(1);
        const auto value = parseNumber(item);
        if (!value)
            return std::nullopt;
        values.push_back(negative ? -long(*value) : long(*value));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (values.size() != count)
        return std::nullopt;
    return values;
}

// Each element is converted to long and joined with commas, e.g. {1, 0, 1} gives "1,0,1"; an empty
// range gives "".
template <typename Range>
std::string joinList(const Range &values)
{
    std::string text;
    for (const auto &value : values)
        text += (text.empty() ? "" : ",") + std::to_string(long(value));
    return text;
}

// Case-sensitive: "ON" or "yes" gives nothing, and the caller rejects the value.
std::optional<bool> parseSwitch(std::string_view text)
{
    if (text == "on" || text == "1" || text == "true")
        return true;
    if (text == "off" || text == "0" || text == "false")
        return false;
    return std::nullopt;
}

// A key for one number of the state, at most `limit`.
template <typename Field>
Key numberKey(std::string_view name, std::string_view meaning, unsigned long limit, Field field)
{
    // The getter reads the field from a copy of the state. The setter rejects numbers above limit,
    // e.g. "256" with limit 0xFF, so the cast to the field's type that follows never drops bits.
    return {name, "N", meaning,
            [field](const ReceiverModel &m) {
                ReceiverState s = m.state();
                return std::to_string(static_cast<unsigned long>(field(s)));
            },
            [field, limit](ReceiverModel &m, std::string_view text) {
                const auto value = parseNumber(text);
                if (!value || *value > limit)
                    return false;
                // decltype(field(s)) is a reference; removing it gives the field's own type for
                // the cast.
                m.modify([&](ReceiverState &s) { field(s) = static_cast<std::remove_reference_t<decltype(field(s))>>(*value); });
                return true;
            }};
}

// A key for a fixed list of numbers.
template <typename Field>
Key listKey(std::string_view name, std::string_view form, std::string_view meaning, Field field)
{
    return {name, form, meaning,
            [field](const ReceiverModel &m) {
                ReceiverState s = m.state();
                return joinList(field(s));
            },
            [field](ReceiverModel &m, std::string_view text) {
                // A default state serves only to learn the field's fixed element count, e.g. 3 for
                // "noise" and 4 for "stats", so the list must match it exactly.
                ReceiverState probe;
                const auto values = parseList(text, field(probe).size());
                if (!values)
                    return false;
                // Every element is overwritten, each value converted from long to the element
                // type.
                m.modify([&](ReceiverState &s) { std::copy(values->begin(), values->end(), field(s).begin()); });
                return true;
            }};
}

// A key for a byte string of at most the field's size; shorter values are zero-padded.
template <typename Field>
Key bytesKey(std::string_view name, std::string_view meaning, Field field)
{
    return {name, "HEX", meaning,
            [field](const ReceiverModel &m) {
                ReceiverState s = m.state();
                return toHex(field(s));
            },
            [field](ReceiverModel &m, std::string_view text) {
                const auto bytes = parseHex(text);
                // As in listKey, a default state gives the field's size; a value longer than it
                // fails.
                ReceiverState probe;
                if (!bytes || bytes->size() > field(probe).size())
                    return false;
                m.modify([&](ReceiverState &s) {
                    auto &target = field(s);
                    // Clearing first means no old byte survives past the new value, e.g. two bytes
                    // written leave every later byte zero.
                    std::fill(target.begin(), target.end(), 0);
                    std::copy(bytes->begin(), bytes->end(), target.begin());
                });
                return true;
            }};
}

// A key for an on/off setting of the state.
template <typename Field>
Key switchKey(std::string_view name, std::string_view meaning, Field field)
{
    // Reads back as "on" or "off" whatever spelling was set, e.g. "1" or "true" reads as "on".
    return {name, "on|off", meaning,
            [field](const ReceiverModel &m) {
                ReceiverState s = m.state();
                return std::string(field(s) ? "on" : "off");
            },
            [field](ReceiverModel &m, std::string_view text) {
                // An unknown spelling leaves the state as it was.
                const auto on = parseSwitch(text);
                if (on)
                    m.modify([&](ReceiverState &s) { field(s) = *on; });
                return on.has_value();
            }};
}

// A key for a text of the state, taken as it is.
template <typename Field>
Key textKey(std::string_view name, std::string_view meaning, Field field)
{
    // Any text is taken, including an empty one, so this setter never fails.
    return {name, "TEXT", meaning,
            [field](const ReceiverModel &m) {
                ReceiverState s = m.state();
                return std::string(field(s));
            },
            [field](ReceiverModel &m, std::string_view text) {
                m.modify([&](ReceiverState &s) { field(s) = std::string(text); });
                return true;
            }};
}

// An empty form and no setter: setStateValue reports the key as read only, and help shows no
// "=FORM" but adds "(read only)".
Key readOnly(std::string_view name, std::string_view meaning, Getter get) { return {name, "", meaning, get, {}}; }

// flashHash's value as eight lowercase hexadecimal digits with leading zeros.
std::string hashText(std::span<const std::uint8_t> bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", flashHash(bytes));
    return text;
}

// The keys of firmware copy 1 or 2.
std::vector<Key> copyKeys(std::uint8_t copy)
{
    // Copy 1 gets the copy1 names, any other number the copy2 names; the copy's data sits at index
    // copy - 1.
    const bool first = copy == kFirstCopy;
    // Only the first codeLength bytes of the copy's code buffer, the bytes its sums and hash
    // cover.
    const auto code = [copy](const ReceiverState &s) {
        const FirmwareCopy &c = s.flash.copies[copy - 1];
        return std::vector<std::uint8_t>(c.code.begin(), c.code.begin() + std::ptrdiff_t(c.codeLength));
    };
    return {
        {first ? "copy1" : "copy2", "SIZE[,SEED]|erased",
         "valid, or invalid and why; setting puts a valid image of SIZE made-up code bytes in place, or erases it",
         [copy](const ReceiverModel &m) {
             // whyCopyWontRun's reason becomes "invalid: REASON"; no reason means "valid".
             const auto why = whyCopyWontRun(m.state(), m.family(), copy);
             return why ? "invalid: " + *why : std::string("valid");
         },
         [copy](ReceiverModel &m, std::string_view text) {
             // "erased" is tested before any number is parsed, so it needs no SIZE.
             if (text == "erased") {
                 m.eraseFirmware(copy);
                 return true;
             }
             // The seed defaults to the copy number: "1000" on copy2 uses seed 2, "1000,7" uses
             // seed 7, and "1000," fails on its empty seed.
             const auto comma = text.find(',');
             const auto size = parseNumber(text.substr(0, comma));
             const auto seed = comma == std::string_view::npos ? std::optional<unsigned long>(copy)
                                                               : parseNumber(text.substr(comma + 1));
             // A size above the family's code capacity is rejected before any code is made up.
             if (!size || !seed || *size > flashMap(m.family()).copyCodeCapacity)
                 return false;
             // The text goes to installFirmware as raw bytes, without a terminating zero.
             const std::string_view name = "made up by the simulator";
             m.installFirmware(copy, std::span(reinterpret_cast<const std::uint8_t *>(name.data()), name.size()),
                               madeUpCode(*size, std::uint32_t(*seed)));
             return true;
         }},
        readOnly(first ? "copy1.size" : "copy2.size", "code bytes the copy's sums cover",
                 [copy](const ReceiverModel &m) { return std::to_string(m.state().flash.copies[copy - 1].codeLength); }),
        readOnly(first ? "copy1.sums" : "copy2.sums", "the two sums over the copy's code, as its header must carry them",
                 [copy, code](const ReceiverModel &m) {
                     // The sums are computed anew on each read from the current code, then printed
                     // as two groups of four hexadecimal digits.
                     const auto sums = codeSums(m.family(), code(m.state()));
                     char text[16];
                     std::snprintf(text, sizeof text, "%04x %04x", sums[0], sums[1]);
                     return std::string(text);
                 }),
        readOnly(first ? "copy1.code-hash" : "copy2.code-hash", "FNV-1a (32 bits, hexadecimal) over the copy's code",
                 [code](const ReceiverModel &m) { return hashText(code(m.state())); }),
        {first ? "copy1.header" : "copy2.header", "HEX", "the copy's 64-byte header, as written",
         [copy](const ReceiverModel &m) { return toHex(m.state().flash.copies[copy - 1].header); },
         [copy](ReceiverModel &m, std::string_view text) {
             const auto bytes = parseHex(text);
             // The header must be exactly flash::kHeaderSize bytes; unlike bytesKey, shorter
             // values are not padded.
             if (!bytes || bytes->size() != flash::kHeaderSize)
                 return false;
             m.modify([&](ReceiverState &s) {
                 std::copy(bytes->begin(), bytes->end(), s.flash.copies[copy - 1].header.begin());
             });
             return true;
         }},
    };
}

// Tables separated by spaces, each its id and a colon, then its points separated by commas, each
// point's four values by slashes: table 3 with two points gives "3:1/2/3/4,5/6/7/8", and a table
// without points "3:".
std::string describeTables(const ReceiverState &s)
{
    std::string text;
    for (const CalibrationTable &table : s.calibrationTables) {
        text += (text.empty() ? "" : " ") + std::to_string(table.id) + ":";
        std::string points;
        for (const CalibrationPoint &p : table.points)
            points += (points.empty() ? "" : ",") + std::to_string(p.first) + "/" + std::to_string(p.second) + "/"
                + std::to_string(p.third) + "/" + std::to_string(p.fourth);
        text += points;
    }
    return text;
}

const std::vector<Key> &fixedKeys()
{
    // Built once, on the first call; this order is the order of the help listing, which the copy
    // keys then follow.
    static const std::vector<Key> table = {
        numberKey("version-major", "firmware version, tenths (72: 7.2)", 0xFF,
                  [](ReceiverState &s) -> std::uint8_t & { return s.version.major; }),
        numberKey("version-minor", "firmware version, hundredths", 0xFF,
                  [](ReceiverState &s) -> std::uint8_t & { return s.version.minor; }),
        numberKey("copy", "the running firmware copy, 1 or 2 (0: the boot loader)", kSecondCopy,
                  [](ReceiverState &s) -> std::uint8_t & { return s.version.runningCopy; }),
        numberKey("low-copy", "low nibble of the version's copy byte", 0x0F,
                  [](ReceiverState &s) -> std::uint8_t & { return s.version.lowCopy; }),
        {"version-extension", "HEX|none", "four bytes after the 0xAA mark in the version, or none",
         [](const ReceiverModel &m) {
             // One copy of the state, so the flag and the bytes come from the same moment.
             const ReceiverState s = m.state();
             return s.version.hasExtension ? toHex(s.version.extension) : std::string("none");
         },
         [](ReceiverModel &m, std::string_view text) {
             // "none" clears only the flag; the old extension bytes stay, hidden by the getter
             // until the flag is set again.
             if (text == "none") {
                 m.modify([](ReceiverState &s) { s.version.hasExtension = false; });
                 return true;
             }
             const auto bytes = parseHex(text);
             // Exactly four bytes; shorter or longer values fail.
             if (!bytes || bytes->size() != 4)
                 return false;
             m.modify([&](ReceiverState &s) {
                 s.version.hasExtension = true;
                 std::copy(bytes->begin(), bytes->end(), s.version.extension.begin());
             });
             return true;
         }},
        bytesKey("serial", "the 28-byte serial number", [](ReceiverState &s) -> auto & { return s.serialNumber; }),
        bytesKey("device-info", "the 6 bytes of device information", [](ReceiverState &s) -> auto & { return s.deviceInfo; }),
        numberKey("capability", "the capability level, the second byte of the device information", 0xFF,
                  [](ReceiverState &s) -> std::uint8_t & { return s.deviceInfo[kCapabilityByte]; }),
        {"power-down", "on|off|N", "power-down mode (on 0xA1, off 0xA0)",
         [](const ReceiverModel &m) {
             // Only the two known codes read as words; any other mode prints as a decimal number.
             const std::uint8_t mode = m.state().powerDownMode;
             return mode == kPowerDownOn ? std::string("on") : mode == kPowerDownOff ? std::string("off") : std::to_string(mode);
         },
         [](ReceiverModel &m, std::string_view text) {
             // parseSwitch is tried first, so "1" and "0" mean on and off, not modes 1 and 0; any
             // other number up to 0xFF is stored as it is.
             std::optional<unsigned long> mode;
             if (const auto on = parseSwitch(text))
                 mode = *on ? kPowerDownOn : kPowerDownOff;
             else
                 mode = parseNumber(text);
             if (!mode || *mode > 0xFF)
                 return false;
             m.modify([&](ReceiverState &s) { s.powerDownMode = std::uint8_t(*mode); });
             return true;
         }},
        numberKey("spacing", "receiver spacing", 0xFFFF, [](ReceiverState &s) -> std::uint16_t & { return s.receiverSpacing; }),
        {"gain", "ON,FIRST,SECOND", "gain control: on (0/1) and its two values",
         [](const ReceiverModel &m) {
             const GainSettings g = m.state().gain;
             return std::to_string(g.on ? 1 : 0) + "," + std::to_string(g.first) + "," + std::to_string(g.second);
         },
         [](ReceiverModel &m, std::string_view text) {
             // Three values; the first counts as on whenever it is not zero, so "2,10,20" reads
             // back as "1,10,20", and the other two must not exceed 0xFF.
             const auto values = parseList(text, 3);
             if (!values || (*values)[1] > 0xFF || (*values)[2] > 0xFF)
                 return false;
             m.modify([&](ReceiverState &s) {
                 s.gain = {(*values)[0] != 0, std::uint8_t((*values)[1]), std::uint8_t((*values)[2])};
             });
             return true;
         }},
        {"user-data", "HEX", "the user data; its length is the number of bytes",
         [](const ReceiverModel &m) { return toHex(m.state().userData); },
         [](ReceiverModel &m, std::string_view text) {
             const auto bytes = parseHex(text);
             // The length is capped at 0xFFFF bytes; the new data replaces the old whole, with no
             // padding.
             if (!bytes || bytes->size() > 0xFFFF)
                 return false;
             m.modify([&](ReceiverState &s) { s.userData = *bytes; });
             return true;
         }},
        {"calibration-tables", "", "stored tables, ID:P/P/P/P,... each; setting an empty value erases them",
         [](const ReceiverModel &m) { return describeTables(m.state()); },
         [](ReceiverModel &m, std::string_view text) {
             // Only the empty value is taken, and it erases every table; its empty form makes the
             // error read "wants an empty value".
             if (!text.empty())
                 return false;
             m.modify([](ReceiverState &s) { s.calibrationTables.clear(); });
             return true;
         }},
        numberKey("led", "LED colour mode", 0xFFFF, [](ReceiverState &s) -> std::uint16_t & { return s.ledMode; }),
        numberKey("write-mode", "write mode", 0xFF, [](ReceiverState &s) -> std::uint8_t & { return s.writeMode; }),
        readOnly("flash-info", "what GetFlashInfo reports: classic A,B,C,SHIFT, second family six values",
                 [](const ReceiverModel &m) { return joinList(flashInformation(m.state(), m.family())); }),
        numberKey("flash-info-shift", "the shift of the classic flash information", 16,
                  [](ReceiverState &s) -> std::uint8_t & { return s.flash.infoShift; }),
        numberKey("layout-id", "the flash's layout id, which a firmware image names", 0xFFFFFFFF,
                  [](ReceiverState &s) -> std::uint32_t & { return s.flash.layoutId; }),
        {"flash-writing", "closed|open|armed",
         "flash writing closed, open (write mode 1) or armed (and write mode 2, for one sector)",
         [](const ReceiverModel &m) {
             const FlashState f = m.state().flash;
             // Two flags make three states, armed counting only while writing is open; a state
             // armed but not open reads as "closed".
             return std::string(!f.writingOpen ? "closed" : f.sectorArmed ? "armed" : "open");
         },
         [](ReceiverModel &m, std::string_view text) {
             if (text != "closed" && text != "open" && text != "armed")
                 return false;
             m.modify([&](ReceiverState &s) {
                 // Both flags are set in one modify, so "armed" always comes with writing open.
                 s.flash.writingOpen = text != "closed";
                 s.flash.sectorArmed = text == "armed";
             });
             return true;
         }},
        readOnly("boot-loader.size", "bytes of the boot loader, to the end of the furthest sector written",
                 [](const ReceiverModel &m) { return std::to_string(m.state().flash.bootLoaderLength); }),
        readOnly("boot-loader.hash", "FNV-1a (32 bits, hexadecimal) over boot-loader.size bytes of the boot loader",
                 [](const ReceiverModel &m) {
                     // The hash covers only the first bootLoaderLength bytes, so the unwritten
                     // rest of the buffer does not change it.
                     const FlashState f = m.state().flash;
                     return hashText(std::span(f.bootLoader).first(f.bootLoaderLength));
                 }),
        bytesKey("last-256", "the last-256-bytes block (classic)", [](ReceiverState &s) -> auto & { return s.flash.last256; }),
        readOnly("boot-loader-reason", "why the receiver stays in its boot loader (copy 0), empty while it runs a copy",
                 [](const ReceiverModel &m) { return m.state().bootLoaderReason; }),
        {"broken-copy-start", "boot-loader|other-copy",
         "what a restart into a copy that cannot run starts instead: the boot loader, or the other copy when it runs",
         [](const ReceiverModel &m) {
             // Any value but OtherCopy reads as "boot-loader".
             return std::string(m.state().brokenCopyStart == ReceiverState::BrokenCopyStart::OtherCopy ? "other-copy"
                                                                                                        : "boot-loader");
         },
         [](ReceiverModel &m, std::string_view text) {
             if (text != "boot-loader" && text != "other-copy")
                 return false;
             // text is captured by value and used while modify runs the lambda.
             m.modify([text](ReceiverState &s) {
                 s.brokenCopyStart = text == "other-copy" ? ReceiverState::BrokenCopyStart::OtherCopy
                                                          : ReceiverState::BrokenCopyStart::BootLoader;
             });
             return true;
         }},
        numberKey("host-commands", "command packets the host has sent, counted from 1 (faults @N wait for N)",
                  0xFFFFFFFF, [](ReceiverState &s) -> unsigned & { return s.hostCommands; }),
        readOnly("link-drops", "links dropped by faults, each a restart in the copy the receiver ran",
                 [](const ReceiverModel &m) { return std::to_string(m.state().linkDrops); }),
        listKey("comm-state", "A,B,C", "the three communication flags (0/1)",
                [](ReceiverState &s) -> auto & { return s.commState; }),
        listKey("noise", "A,B,C", "what MeasureNoise reports", [](ReceiverState &s) -> auto & { return s.noise; }),
        listKey("stats", "A,B,C,D", "what GetStat reports", [](ReceiverState &s) -> auto & { return s.stats; }),
        listKey("header2-checksums", "A,B", "the two header checksums",
                [](ReceiverState &s) -> auto & { return s.header2Checksums; }),
        listKey("board-info", "A,B,C,D,E", "the second family's board information",
                [](ReceiverState &s) -> auto & { return s.boardInfo; }),
        numberKey("acq-packets", "data packets in the acquisition-state reply, 1 or 3", 3,
                  [](ReceiverState &s) -> unsigned & { return s.acquisitionReplyPackets; }),
        numberKey("pen-version", "the pen version byte", 0xFF, [](ReceiverState &s) -> std::uint8_t & { return s.penVersion; }),
        numberKey("error-log-entries", "entries in the second family's error log", 0xFFFFFFFF,
                  [](ReceiverState &s) -> std::uint32_t & { return s.errorLogEntries; }),
        numberKey("pass-through", "serial pass-through mode, as the host set it (0 off)", 0xFF,
                  [](ReceiverState &s) -> std::uint8_t & { return s.serialPassthroughMode; }),
        {"bt-dialect", "auto|bluegiga|rn41|legacy",
         "the radio module's dialect; auto follows the firmware version (reads back the one in use)",
         [](const ReceiverModel &m) { return std::string(dialectName(moduleDialect(m.state()))); },
         [](ReceiverModel &m, std::string_view text) {
             // For "auto", parseDialect finds no dialect and the empty result is stored; the
             // getter then reports the dialect moduleDialect picks rather than "auto".
             const auto dialect = parseDialect(text);
             if (!dialect && text != "auto")
                 return false;
             m.modify([&](ReceiverState &s) { s.module.dialect = dialect; });
             return true;
         }},
        textKey("bt-name", "the module's friendly name", [](ReceiverState &s) -> auto & { return s.module.name; }),
        textKey("bt-pin", "the module's PIN, empty for none", [](ReceiverState &s) -> auto & { return s.module.pin; }),
        switchKey("bt-discoverable", "the module is discoverable",
                  [](ReceiverState &s) -> bool & { return s.module.discoverable; }),
        switchKey("bt-connectable", "the module is connectable",
                  [](ReceiverState &s) -> bool & { return s.module.connectable; }),
        numberKey("bt-security", "the module's security mode, 0 to 3 (legacy L0..L2 set 0..2)", 3,
                  [](ReceiverState &s) -> std::uint8_t & { return s.module.securityMode; }),
        numberKey("bt-page-mode", "the BlueGiga's page mode, 0 to 4 (its listing shows it)", module::kMaxPageMode,
                  [](ReceiverState &s) -> std::uint8_t & { return s.module.pageMode; }),
        {"bt-address", "AA:BB:CC:DD:EE:FF", "the module's address",
         [](const ReceiverModel &m) { return formatModuleAddress(m.state().module.address); },
         [](ReceiverModel &m, std::string_view text) {
             // An address that does not parse leaves the old one and fails.
             const auto address = parseModuleAddress(text);
             if (address)
                 m.modify([&](ReceiverState &s) { s.module.address = *address; });
             return address.has_value();
         }},
        switchKey("bt-command-mode", "the module is in command mode",
                  [](ReceiverState &s) -> bool & { return s.module.commandMode; }),
        switchKey("bt-command-mode-required", "an RN41 or legacy module takes commands only in command mode",
                  [](ReceiverState &s) -> bool & { return s.module.commandModeRequired; }),
        {"bt-bytes-per-packet", "N", "module bytes a pass-through packet carries, 1 to 6",
         [](const ReceiverModel &m) { return std::to_string(m.state().module.bytesPerPacket); },
         [](ReceiverModel &m, std::string_view text) {
             const auto value = parseNumber(text);
             // 0 and anything above kMaxSerialBytes are rejected.
             if (!value || *value < 1 || *value > kMaxSerialBytes)
                 return false;
             m.modify([&](ReceiverState &s) { s.module.bytesPerPacket = *value; });
             return true;
         }},
        readOnly("bt-reboots", "module reboots so far", [](const ReceiverModel &m) { return std::to_string(m.state().module.reboots); }),
        readOnly("bt-commands", "the module commands taken so far, separated by \" | \"",
                 [](const ReceiverModel &m) {
                     // The commands joined with " | "; none gives an empty value.
                     std::string text;
                     for (const std::string &command : m.state().module.commands)
                         text += (text.empty() ? "" : " | ") + command;
                     return text;
                 }),
        readOnly("heartbeats", "heartbeats received", [](const ReceiverModel &m) { return std::to_string(m.state().heartbeats); }),
        readOnly("restarts", "restarts in position so far", [](const ReceiverModel &m) { return std::to_string(m.state().restarts); }),
        readOnly("mcu-update-mode", "1 once the MCU update mode was asked for",
                 [](const ReceiverModel &m) { return std::to_string(m.state().mcuUpdateMode ? 1 : 0); }),
        readOnly("flash-writes", "flash writes taken, accepted or not",
                 [](const ReceiverModel &m) { return std::to_string(m.state().flashWrites.size()); }),
        {"restart-delay", "MS", "how long the link stays down when the receiver restarts",
         [](const ReceiverModel &m) { return std::to_string(m.restartDelay().count()); },
         [](ReceiverModel &m, std::string_view text) {
             // This setting lives on the model, not in ReceiverState, so it goes to
             // setRestartDelay, not modify; no upper bound is checked here.
             const auto value = parseNumber(text);
             if (!value)
                 return false;
             m.setRestartDelay(std::chrono::milliseconds(*value));
             return true;
         }},
        {"line-rate", "BYTES", "bytes a second the line moves each way (a serial line: a tenth of its baud rate); 0: unpaced",
         [](const ReceiverModel &m) { return std::to_string(m.lineRate()); },
         [](ReceiverModel &m, std::string_view text) {
             // Also a model setting, passed to setLineRate, which is why it reads back through
             // lineRate() and not the state.
             const auto value = parseNumber(text);
             if (!value)
                 return false;
             m.setLineRate(unsigned(*value));
             return true;
         }},
        {"mute", "on|off", "a mute receiver answers nothing at all",
         [](const ReceiverModel &m) { return std::string(m.muted() ? "on" : "off"); },
         [](ReceiverModel &m, std::string_view text) {
             // The mute flag goes to setMute; an unknown spelling changes nothing.
             const auto on = parseSwitch(text);
             if (!on)
                 return false;
             m.setMute(*on);
             return true;
         }},
    };
    return table;
}

const std::vector<Key> &keys()
{
    // Built once: the fixed keys, then every copy-1 key, then every copy-2 key; the temporary copy
    // keys are moved in.
    static const std::vector<Key> table = [] {
        std::vector<Key> all = fixedKeys();
        // copy runs from kFirstCopy through kSecondCopy inclusive.
        for (std::uint8_t copy = kFirstCopy; copy <= kSecondCopy; ++copy)
            for (Key &key : copyKeys(copy))
                all.push_back(std::move(key));
        return all;
    }();
    return table;
}

// Exact, case-sensitive match; the pointer refers into the static table and stays valid for the
// program's life.
const Key *findKey(std::string_view name)
{
    const auto &table = keys();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Key &key) { return key.name == name; });
    return found == table.end() ? nullptr : &*found;
}

// "memory.0x10" gives 16; a missing or bad number, or one of kMemoryWords or more, gives nothing,
// and the key then goes on to the table lookup, where it ends as "no key".
std::optional<std::uint16_t> memoryAddress(std::string_view key)
{
    if (!key.starts_with(kMemoryPrefix))
        return std::nullopt;
    const auto address = parseNumber(key.substr(kMemoryPrefix.size()));
    if (!address || *address >= kMemoryWords)
        return std::nullopt;
    return std::uint16_t(*address);
}

} // namespace

// Checks in order: the flash. prefix (always read only), memory words, then the table. A null
// error leaves only the false result.
bool setStateValue(ReceiverModel &model, std::string_view key, std::string_view value, std::string *error)
{
    auto fail = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };
    if (key.starts_with(kFlashBlockPrefix))
        return fail(std::string(key) + " is read only");
    if (const auto address = memoryAddress(key)) {
        const auto word = parseNumber(value);
        // A memory word takes any number from 0 to 0xFFFF, decimal or hexadecimal.
        if (!word || *word > 0xFFFF)
            return fail("a memory word is a number up to 0xFFFF");
        model.modify([&](ReceiverState &s) { s.memory[*address] = std::uint16_t(*word); });
        return true;
    }
    const Key *found = findKey(key);
    if (!found)
        return fail("no key " + std::string(key));
    if (!found->set)
        return fail(std::string(key) + " is read only");
    // A false from the setter names the key's form, e.g. "gain wants ON,FIRST,SECOND".
    if (!found->set(model, value))
        return fail(std::string(key) + " wants " + std::string(found->form.empty() ? "an empty value" : found->form));
    return true;
}

// Memory words come first, then flash blocks, then the table; only the flash and table paths can
// fail.
std::optional<std::string> stateValue(const ReceiverModel &model, std::string_view key, std::string *error)
{
    if (const auto address = memoryAddress(key))
        return std::to_string(model.state().memory[*address]);
    if (key.starts_with(kFlashBlockPrefix)) {
        const auto address = parseNumber(key.substr(kFlashBlockPrefix.size()));
        // Addresses above 32 bits are refused here; readFlashBlock decides which remaining
        // addresses hold a block.
        const auto block = address && *address <= 0xFFFFFFFF
            ? readFlashBlock(model.state(), model.family(), std::uint32_t(*address))
            : std::nullopt;
        if (block)
            return toHex(*block);
        if (error)
            *error = "no flash block at " + std::string(key.substr(kFlashBlockPrefix.size()));
        return std::nullopt;
    }
    const Key *found = findKey(key);
    if (!found) {
        if (error)
            *error = "no key " + std::string(key);
        return std::nullopt;
    }
    // Every table key has a getter, so a found key always gives a value.
    return found->get(model);
}

// One line per table key, "name=form  meaning", e.g. "mute=on|off  a mute receiver answers nothing
// at all", with "(read only)" for keys without a setter; the memory and flash families follow
// last.
std::vector<std::string> stateKeyHelp()
{
    std::vector<std::string> lines;
    for (const Key &key : keys())
        lines.push_back(std::string(key.name) + (key.form.empty() ? "" : "=" + std::string(key.form)) + "  "
                        + std::string(key.meaning) + (key.set ? "" : " (read only)"));
    lines.push_back("memory.ADDR=N  the memory word at ADDR (0..0xFFFF)");
    lines.push_back("flash.ADDR  the 64 bytes of flash at ADDR, a multiple of 64 (read only)");
    return lines;
}

} // namespace skrib::sim
