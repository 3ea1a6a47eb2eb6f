/*
 * Turns the text of a flash layout into a flat list of sectors. The file and QByteArray overloads
 * both end in the one that takes a pointer and a length, which works in two stages. First
 * read_values passes once over the text and keeps the raw values of the known keys in a table
 * indexed by group number, so the groups may stand in any order. Then the groups are taken in
 * rising number, their values are converted and checked, and their sectors are appended. The table
 * only points into the text, so the text has to outlive the second stage.
 */
#include "firmware/CFlashConfig.h"

#include "firmware/PackFormat.h"

#include <QCoreApplication>
#include <QFile>

#include <array>
#include <cstring>

namespace
{

// Two digits at most, which is what group_number can read. Tables indexed by group have one slot
// more, because 0 means "no flash group".
constexpr int kMaxGroups = 99;

// The order ties three things together: these values index kKeyNames and SGroupValues, and
// KEY_COUNT, the size of both, has to stay last.
enum EKey
{
    KEY_TYPE,
    KEY_START,
    KEY_END,
    KEY_SECTOR_SIZE,
    KEY_COUNT
};

constexpr const char* kKeyNames[KEY_COUNT] = {"TYPE", "Start Address", "End Address",
                                              "Sector Size"};

// No name the reader looks for is longer than this once decoded.
constexpr size_t kMaxNameLength = 13;

// A value as its line holds it, blanks around it removed; it points into the
// text being loaded.
struct SValue
{
    // Stays null when the key is missing; address_number accepts that and gives 0.
    const char* text = nullptr;
    size_t length = 0;
    bool present = false;
};

using SGroupValues = std::array<SValue, KEY_COUNT>;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Wider than is_blank: '\t' to '\r' also covers line feed, vertical tab and form feed. Lines are
// cut up with is_blank, names and numbers are trimmed with this one.
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits only (after an optional "+" for decimal), fitting in 32 bits.
bool parse_number(const char* p, size_t n, unsigned base, uint32_t& out)
{
    if (base == 10 && n > 0 && *p == '+')
    {
        ++p;
        --n;
    }
    if (n == 0)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const int digit =
            base == 16 ? hex_digit(p[i]) : (p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : -1);
        if (digit < 0)
            return false;
        value = value * base + unsigned(digit);
        // Tested after every digit, so value is below 2^32 before each step and the 64-bit product
        // cannot overflow. "4294967295" passes, "4294967296" is refused at its last digit.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    out = uint32_t(value);
    return true;
}

void trim(const char*& p, size_t& n, bool (*space)(char))
{
    while (n > 0 && space(*p))
    {
        ++p;
        --n;
    }
    while (n > 0 && space(p[n - 1]))
        --n;
}

// Reads no hex: "0x10" gives 0, as does any other text that is not a decimal number.
uint32_t decimal_number(const char* p, size_t n)
{
    trim(p, n, is_space);
    uint32_t number = 0;
    return parse_number(p, n, 10, number) ? number : 0;
}

// Decodes a group or key name into out (kMaxNameLength + 1 bytes); false when
// it is longer than any name looked for. A character outside ASCII can match
// none of them and is kept as a zero byte.
bool decode_name(const char* p, size_t n, char* out, size_t& length)
{
    length = 0;
    size_t i = 0;
    while (i < n)
    {
        // out has room for one character more than the longest name. A name of 14 characters still
        // decodes and then fails the length comparison of the caller; a 15th character ends here,
        // before it could be written past the buffer.
        if (length == kMaxNameLength + 1)
            return false;
        unsigned code = static_cast<unsigned char>(p[i]);
        size_t used = 1;
        if (p[i] == '%')
        {
            // Only a capital U starts the four-digit form: "%54" and "%U0054" both give "T".
            const size_t digits = (i + 1 < n && p[i + 1] == 'U') ? 4 : 2;
            const size_t first = i + 1 + (digits == 4 ? 1 : 0);
            unsigned escaped = 0;
            // An escape cut off by the end of the name, or with a character that is no hex digit,
            // is not an error: the "%" is then kept as itself and reading goes on with the next
            // character.
            bool ok = first + digits <= n;
            for (size_t d = 0; ok && d < digits; ++d)
            {
                const int v = hex_digit(p[first + d]);
                ok = v >= 0;
                escaped = escaped * 16 + unsigned(v);
            }
            if (ok)
            {
                code = escaped;
                used = first + digits - i;
            }
        }
        out[length++] = code < 0x80 ? char(code) : '\0';
        i += used;
    }
    return true;
}

// 1 to kMaxGroups for "FLASH 1" to "FLASH 99" exactly, else 0.
int group_number(const char* p, size_t n)
{
    trim(p, n, is_space);
    char name[kMaxNameLength + 1];
    size_t length = 0;
    // The digit at index 6 must be 1 to 9, so "FLASH 0" and "FLASH 01" are not flash groups and
    // one number cannot be spelled in two ways.
    if (!decode_name(p, n, name, length) || length < 7 || length > 8 ||
        std::memcmp(name, "FLASH ", 6) != 0 || name[6] < '1' || name[6] > '9')
        return 0;
    if (length == 7)
        return name[6] - '0';
    if (name[7] < '0' || name[7] > '9')
        return 0;
    return (name[6] - '0') * 10 + (name[7] - '0');
}

int key_index(const char* p, size_t n)
{
    char name[kMaxNameLength + 1];
    size_t length = 0;
    if (!decode_name(p, n, name, length))
        return -1;
    // The lengths are compared first, so memcmp stays within both names and a name that merely
    // begins like a key does not match.
    for (int k = 0; k < KEY_COUNT; ++k)
        if (length == std::strlen(kKeyNames[k]) && std::memcmp(name, kKeyNames[k], length) == 0)
            return k;
    return -1;
}

// One pass over the lines: the last value of each key of each flash group.
// Returns 0, or the number of the first line that has a quote or backslash:
// other INI readers let those join lines, hide comments or escape bytes, so
// the layout could mean something else to the tool that wrote it.
int read_values(const char* text, size_t length, std::array<SGroupValues, kMaxGroups + 1>& groups)
{
    size_t pos = 0;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    // 0 until a flash group header is met, and again after the header of any other group; key
    // lines are skipped while it is 0.
    int group = 0;
    for (int lineNumber = 1; pos < length; ++lineNumber)
    {
        const char* line = text + pos;
        size_t n = 0;
        // n ends before a ";", so the quote and backslash test below does not look into comments.
        while (pos + n < length && line[n] != '\n' && line[n] != '\r' && line[n] != ';')
            ++n;
        // A comment runs to the line's end.
        size_t end = pos + n;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            ++end;
        pos = end + 1;
        // CRLF is one line end. Taken as two, it would double the line numbers reported to the
        // user.
        if (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n')
            ++pos;

        // Comes before the group is looked at, so a quote or backslash in a line that would
        // otherwise be ignored also refuses the layout.
        if (std::memchr(line, '"', n) || std::memchr(line, '\\', n))
            return lineNumber;
        while (n > 0 && is_blank(*line))
        {
            ++line;
            --n;
        }
        if (n == 0)
            continue;
        if (*line == '[')
        {
            const void* close = std::memchr(line, ']', n);
            // For "[FLASH 1]" the bracket is at offset 8, which leaves 7 characters of name.
            // Without a closing bracket the rest of the line is the name.
            const size_t nameLength =
                close ? size_t(static_cast<const char*>(close) - line) - 1 : n - 1;
            group = group_number(line + 1, nameLength);
            continue;
        }
        if (group == 0)
            continue;
        const void* equals = std::memchr(line, '=', n);
        if (!equals)
            continue;
        size_t keyLength = size_t(static_cast<const char*>(equals) - line);
        const char* value = line + keyLength + 1;
        // The first "=" splits the line. In "TYPE = 2" it is at offset 5, so the key is "TYPE "
        // and the value " 2" (8 - 5 - 1 = 2 characters); the blanks go afterwards.
        size_t valueLength = n - keyLength - 1;
        while (keyLength > 0 && is_blank(line[keyLength - 1]))
            --keyLength;
        const int key = key_index(line, keyLength);
        if (key < 0)
            continue;
        trim(value, valueLength, is_blank);
        groups[size_t(group)][size_t(key)] = SValue{value, valueLength, true};
    }
    return 0;
}

// Plain text as a number is read: "@Type(...)" forms, "," lists and bytes
// beyond ASCII (white space in some encodings) are not, so a value that
// another reader would take for a number never counts as 0 here.
bool is_plain(const SValue& value)
{
    // A missing or empty value passes as plain, so the caller's own checks decide what it means.
    if (value.length > 0 && value.text[0] == '@')
        return false;
    for (size_t i = 0; i < value.length; ++i)
        if (value.text[i] == ',' || static_cast<unsigned char>(value.text[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

bool CFlashConfig::load_flash_config(const QString& path)
{
    if (!QFile::exists(path))
        return false;
    QFile source(path);
    QByteArray text;
    if (source.open(QIODevice::ReadOnly))
    {
        // Checked before reading, so an oversized file is not loaded into memory first.
        if (source.size() > qint64(PackFormat::kMaxConfigLength))
        {
            m_strError = QCoreApplication::translate("CFlashConfig", "FLASH layout file too large");
            m_vecSector.clear();
            m_nTotalSize = 0;
            return false;
        }
        text = source.read(source.size());
    }
    return load_flash_config_text(text);
}

bool CFlashConfig::load_flash_config_text(const QByteArray& text)
{
    return load_flash_config_text(text.constData(), size_t(text.size()));
}

bool CFlashConfig::load_flash_config_text(const char* text, size_t length)
{
    // The old layout goes first, so a failed load leaves no sectors of an earlier one behind.
    m_vecSector.clear();
    m_nTotalSize = 0;
    if (length > PackFormat::kMaxConfigLength)
    {
        m_strError = QCoreApplication::translate("CFlashConfig", "FLASH layout file too large");
        return false;
    }
    std::array<SGroupValues, kMaxGroups + 1> groups{};
    if (const int line = read_values(text, length, groups))
    {
        m_strError = QCoreApplication::translate("CFlashConfig",
                                                 "FLASH layout line %1 has a quote or backslash")
                         .arg(line);
        return false;
    }

    bool haveType = false;
    uint32_t firstType = 0;
    uint32_t previousEnd = 0;
    for (int n = 1; n <= kMaxGroups; ++n)
    {
        const SGroupValues& values = groups[size_t(n)];
        // The first number without a TYPE key ends the layout: with FLASH 1 and FLASH 3 only,
        // FLASH 3 is not read. "TYPE=" with nothing after it does count as present and gives type
        // 0.
        if (!values[KEY_TYPE].present)
            return true;
        const QString group = QString::asprintf("FLASH %d", n);
        // Keys are checked in the order they are used, so an earlier error keeps its text.
        const auto refuse_unless_plain = [&](EKey key)
        {
            if (is_plain(values[key]))
                return false;
            m_strError = QCoreApplication::translate("CFlashConfig", "%1 %2 is not a plain value")
                             .arg(group)
                             .arg(QString::fromUtf8(kKeyNames[key]));
            return true;
        };
        if (refuse_unless_plain(KEY_TYPE))
            return false;

        const uint32_t type = decimal_number(values[KEY_TYPE].text, values[KEY_TYPE].length);
        if (haveType && type != firstType)
        {
            m_strError =
                QCoreApplication::translate("CFlashConfig", "All FLASH should be same type!");
            return false;
        }
        haveType = true;
        firstType = type;

        if (refuse_unless_plain(KEY_START))
            return false;
        // Covers both an absent key and one with nothing after the "=". Without it address_number
        // would turn either into address 0.
        if (values[KEY_START].length == 0)
        {
            m_strError =
                QCoreApplication::translate("CFlashConfig", "FLASH start address is empty");
            return false;
        }
        const uint32_t start = address_number(values[KEY_START].text, values[KEY_START].length);
        // Groups have to join without gap or overlap: if FLASH 1 ends at 0x10000, FLASH 2 must
        // start at 0x10000. A previousEnd of 0 stands for no end to follow, as before the first
        // group.
        if (previousEnd != 0 && start != previousEnd)
        {
            m_strError =
                QCoreApplication::translate("CFlashConfig", "%1 address not follow the last flash")
                    .arg(group);
            return false;
        }

        if (refuse_unless_plain(KEY_END))
            return false;
        if (values[KEY_END].length == 0)
        {
            m_strError = QCoreApplication::translate("CFlashConfig", "FLASH end address is empty");
            return false;
        }
        const uint32_t end = address_number(values[KEY_END].text, values[KEY_END].length);
        previousEnd = end;
        if (refuse_unless_plain(KEY_SECTOR_SIZE))
            return false;
        // Has no test of its own for an empty value: a missing, empty or unreadable size becomes 0
        // and is refused just below.
        const uint32_t sectorSize =
            address_number(values[KEY_SECTOR_SIZE].text, values[KEY_SECTOR_SIZE].length);

        // Without these checks the sector walk below would never reach the
        // end address, or the total would wrap around.
        if (sectorSize == 0)
        {
            m_strError =
                QCoreApplication::translate("CFlashConfig", "%1 sector size is 0").arg(group);
            return false;
        }
        if (end < start)
        {
            m_strError =
                QCoreApplication::translate("CFlashConfig", "%1 end address is below start address")
                    .arg(group);
            return false;
        }
        // Rounds up to whole sectors: 0x8000 to 0x9800 with 0x1000 sectors gives (0x1800 + 0xFFF)
        // / 0x1000 = 2. The sum is made in 64 bits because a large sector size could wrap it in
        // 32. Equal start and end give no sectors.
        const uint64_t count = (uint64_t(end - start) + sectorSize - 1) / sectorSize;
        // Ending exactly at 2^32 is allowed, since a range up to 0xFFFFFFFF rounds up to it. The
        // limit also keeps every sector start computed below within 32 bits.
        if (uint64_t(start) + count * sectorSize > 0x100000000ull)
        {
            m_strError = QCoreApplication::translate("CFlashConfig",
                                                     "%1 sectors pass the end of the address space")
                             .arg(group);
            return false;
        }
        // Has to come before the resize: a sector size of 1 over a large range would otherwise ask
        // for billions of entries.
        if (m_vecSector.size() + count >= kMaxSectors)
        {
            m_strError =
                QCoreApplication::translate("CFlashConfig", "%1 has too many sectors").arg(group);
            return false;
        }

        // The last sector may reach past the end address; the total does not.
        const size_t first = m_vecSector.size();
        m_vecSector.resize(first + size_t(count));
        for (size_t i = 0; i < size_t(count); ++i)
            m_vecSector[first + i] =
                SFlashSector{type, uint32_t(start + i * sectorSize), sectorSize};
        // Cannot wrap, because the groups follow one another within one 32-bit address space.
        m_nTotalSize += end - start;
    }
    return true;
}

unsigned CFlashConfig::envaluate_sector_count_to_save_data(unsigned size) const
{
    // 64 bits, because the rounded-up sectors can together hold more than a 32-bit sum.
    uint64_t sum = 0;
    unsigned count = 0;
    for (const SFlashSector& sector : m_vecSector)
    {
        sum += sector.size;
        ++count;
        if (sum >= size)
            break;
    }
    // With four sectors of 0x4000 and size 0x9000 the sums are 0x4000, 0x8000 and 0xC000, so the
    // result is 3. If the whole list is too small, the result is simply its length, so the count
    // alone does not show that the data fits.
    return count;
}

uint32_t CFlashConfig::address_number(const char* text, size_t length)
{
    if (!text)
        return 0;
    // Values from read_values have lost their comment already; this serves text handed in
    // directly. It comes before the trim, so the blank in "0x8000 ; x" goes too.
    if (const void* comment = std::memchr(text, ';', length))
        length = size_t(static_cast<const char*>(comment) - text);
    trim(text, length, is_space);
    uint32_t number = 0;
    // A bare "0x" leaves no digits and gives 0. A sign is accepted only in front of a decimal
    // number.
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parse_number(text + 2, length - 2, 16, number) ? number : 0;
    return parse_number(text, length, 10, number) ? number : 0;
}

uint32_t CFlashConfig::address_number(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return address_number(bytes.constData(), size_t(bytes.size()));
}
