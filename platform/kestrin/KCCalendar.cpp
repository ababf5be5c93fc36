/*
 * Converts day and millisecond counts from 1970-01-01 to calendar fields and back, and writes and
 * reads those fields as text. Floor division carries the arithmetic across dates before 1970. Both
 * parsers fill a local Fields through KCTextScanner and copy it out on success, so a failed parse
 * leaves the caller's fields alone. ParseDefault lets hours run past 23, while ParseWith demands a
 * valid date and a valid time of day.
 */
#include "KCCalendar.h"

#include <string>

#include "KCTextScanner.h"

namespace kccalendar {

namespace {

// Wide enough for any year that a 32-bit day count reaches.
constexpr int kMaxYearDigits = 9;

// Collects the digits last first and writes them back reversed. The sign does not count towards
// `minDigits`: -5 with 4 gives "-0005".
void AppendNumber(std::int64_t value, int minDigits, std::u16string* out) {
    if (value < 0) {
        *out += u'-';
        value = -value;
    }
    char16_t digits[20];
    int count = 0;
    // Runs at least once, so that zero still yields a digit.
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < minDigits; ++i) {
        *out += u'0';
    }
    while (count > 0) {
        *out += digits[--count];
    }
}

void AppendDate(const Fields& fields, std::u16string* out) {
    AppendNumber(fields.year, 4, out);
    *out += u'-';
    AppendNumber(fields.month, 2, out);
    *out += u'-';
    AppendNumber(fields.day, 2, out);
}

void AppendTime(const Fields& fields, std::u16string* out) {
    AppendNumber(fields.hour, 2, out);
    *out += u':';
    AppendNumber(fields.minute, 2, out);
    *out += u':';
    AppendNumber(fields.second, 2, out);
    if (fields.millisecond != 0) {
        *out += u'.';
        // Padding to three digits keeps the fraction's value: 5 ms is ".005", not ".5".
        AppendNumber(fields.millisecond, 3, out);
    }
}

bool ReadDate(KCTextScanner* scanner, Fields* fields) {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    if (!scanner->ReadSigned(4, kMaxYearDigits, &year) || !scanner->Accept(u'-') ||
        !scanner->ReadDigits(1, 2, &month) || !scanner->Accept(u'-') ||
        !scanner->ReadDigits(1, 2, &day)) {
        return false;
    }
    fields->year = year;
    fields->month = static_cast<int>(month);
    fields->day = static_cast<int>(day);
    // Set before the validity check, so that ParseDefault can tell an impossible date such as
    // 2023-02-30 from text that does not start with a date.
    fields->hasDate = true;
    return fields->IsValidDate();
}

// The hour is read with up to three digits: a time of day read back from a
// value beyond the day keeps its hours.
bool ReadTime(KCTextScanner* scanner, Fields* fields) {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    if (!scanner->ReadDigits(1, 3, &hour) || !scanner->Accept(u':') ||
        !scanner->ReadDigits(2, 2, &minute) || !scanner->Accept(u':') ||
        !scanner->ReadDigits(2, 2, &second)) {
        return false;
    }
    std::int64_t millisecond = 0;
    if (scanner->Accept(u'.')) {
        std::size_t before = scanner->Rest().size();
        if (!scanner->ReadDigits(1, 3, &millisecond)) {
            return false;
        }
        // The scanner's progress tells how many digits were read, and the value is scaled to
        // thousandths: ".5" becomes 500 and ".05" becomes 50.
        for (std::size_t digits = before - scanner->Rest().size(); digits < 3; ++digits) {
            millisecond *= 10;
        }
    }
    fields->hour = hour;
    fields->minute = static_cast<int>(minute);
    fields->second = static_cast<int>(second);
    fields->millisecond = static_cast<int>(millisecond);
    fields->hasTime = true;
    // The hour has no upper check here beyond its three digits, so "25:00:00" passes.
    return minute < 60 && second < 60;
}

}  // namespace

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    // Division truncates towards zero, so an inexact quotient with differing signs is one too
    // high: -1 / 400 gives 0, and the floor is -1.
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// For a positive divisor the result lies from 0 to divisor - 1, also for negative values:
// FloorMod(-1, 7) is 6.
std::int64_t FloorMod(std::int64_t value, std::int64_t divisor) {
    return value - FloorDiv(value, divisor) * divisor;
}

// Counts in eras of 400 years (146097 days), in which the calendar repeats,
// with years starting on 1 March so that the leap day ends the year.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // January and February count as the last months of the year before.
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = FloorDiv(year, 400);
    std::int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May.
    std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the distance from 1 March of year 0 to 1970-01-01: that date gives era 4 and day
    // 135080 of the era, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    std::int64_t era = FloorDiv(days, 146097);
    std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of DaysFromCivil: day 30 gives 152 / 153 = 0, 31 March, and day 31
    // gives 157 / 153 = 1, 1 April.
    std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// `month` must be 1 to 12, since it indexes the table; IsValidDate tests that before it calls.
// 2000 is a leap year, 1900 is not.
int DaysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        bool leap =
            FloorMod(year, 4) == 0 && (FloorMod(year, 100) != 0 || FloorMod(year, 400) == 0);
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

// Counts from Sunday as 0: day 0 gives 4, and day -5 gives FloorMod(-1, 7) = 6, a Saturday.
int Weekday(std::int64_t days) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(FloorMod(days + 4, 7));
}

Fields Fields::OfDays(std::int64_t days) {
    CivilDate date = CivilFromDays(days);
    Fields fields;
    fields.hasDate = true;
    fields.year = date.year;
    fields.month = date.month;
    fields.day = date.day;
    return fields;
}

Fields Fields::OfTime(std::int64_t msOfDay) {
    Fields fields;
    fields.hasTime = true;
    // Not reduced modulo 24, so a value of 25 hours keeps hour 25.
    fields.hour = msOfDay / kMsPerHour;
    fields.minute = static_cast<int>(msOfDay / kMsPerMinute % 60);
    fields.second = static_cast<int>(msOfDay / kMsPerSecond % 60);
    fields.millisecond = static_cast<int>(msOfDay % kMsPerSecond);
    return fields;
}

// Floors both parts so that they agree before 1970: -1 ms is day -1 with the last millisecond of
// the day, 1969-12-31 23:59:59.999.
Fields Fields::OfMoment(std::int64_t ms) {
    Fields fields = OfTime(FloorMod(ms, kMsPerDay));
    Fields date = OfDays(FloorDiv(ms, kMsPerDay));
    fields.hasDate = true;
    fields.year = date.year;
    fields.month = date.month;
    fields.day = date.day;
    return fields;
}

bool Fields::IsValidDate() const {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool Fields::IsValidTime() const {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

std::int64_t Fields::MsOfDay() const {
    return hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond + millisecond;
}

KCString FormatDefault(const Fields& fields) {
    std::u16string text;
    if (fields.hasDate) {
        AppendDate(fields, &text);
    }
    if (fields.hasTime) {
        if (fields.hasDate) {
            text += u' ';
        }
        AppendTime(fields, &text);
    }
    return KCString(std::move(text));
}

bool ParseDefault(std::u16string_view text, Fields* fields, bool* utcMarked) {
    KCTextScanner scanner(KCTextScanner::Trimmed(text));
    Fields read;
    // The date is tried on a copy, so that a text without one is read as a time from its first
    // character.
    KCTextScanner dateScanner = scanner;
    if (ReadDate(&dateScanner, &read)) {
        scanner = dateScanner;
        // Once a separator is taken, a time must follow.
        if ((scanner.Accept(u' ') || scanner.Accept(u'T')) && !ReadTime(&scanner, &read)) {
            return false;
        }
    } else if (read.hasDate || !ReadTime(&scanner, &read)) {
        return false;
    }
    scanner.SkipBlanks();
    bool marked = scanner.Accept(u'Z');
    // The mark needs a date and a time: "12:30:00Z" is refused.
    if (!scanner.AtEnd() || (marked && !(read.hasDate && read.hasTime))) {
        return false;
    }
    *fields = read;
    *utcMarked = marked;
    return true;
}

// Writes `text` even when it returns false: a specifier that is unknown or whose part is missing
// stays as it stands, so "%H" on a bare date gives "%H".
bool FormatWith(const Fields& fields, std::u16string_view format, KCString* text) {
    std::u16string out;
    bool ok = true;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 == format.size()) {
            // A lone '%' at the end is copied too, but makes the result false.
            ok = ok && format[i] != u'%';
            out += format[i];
            continue;
        }
        char16_t specifier = format[++i];
        bool datePart = specifier == u'Y' || specifier == u'm' || specifier == u'd';
        bool timePart = specifier == u'H' || specifier == u'M' || specifier == u'S';
        if (specifier == u'%') {
            out += u'%';
        } else if ((datePart && fields.hasDate) || (timePart && fields.hasTime)) {
            std::int64_t value = specifier == u'Y'   ? fields.year
                                 : specifier == u'm' ? fields.month
                                 : specifier == u'd' ? fields.day
                                 : specifier == u'H' ? fields.hour
                                 : specifier == u'M' ? fields.minute
                                                     : fields.second;
            AppendNumber(value, specifier == u'Y' ? 4 : 2, &out);
        } else {
            ok = false;
            out += u'%';
            out += specifier;
        }
    }
    *text = KCString(std::move(out));
    return ok;
}

bool ParseWith(std::u16string_view text, std::u16string_view format, Fields* fields) {
    KCTextScanner scanner(KCTextScanner::Trimmed(text));
    // Starts from the caller's values, so parts that the format does not name keep them.
    Fields read = *fields;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 == format.size()) {
            if (!scanner.Accept(format[i])) {
                return false;
            }
            continue;
        }
        char16_t specifier = format[++i];
        std::int64_t value = 0;
        // An unknown specifier is read as a number first and refused in the switch.
        bool ok = specifier == u'%'   ? scanner.Accept(u'%')
                  : specifier == u'Y' ? scanner.ReadSigned(1, kMaxYearDigits, &value)
                                      : scanner.ReadDigits(1, 2, &value);
        if (!ok) {
            return false;
        }
        switch (specifier) {
            case u'%':
                break;
            case u'Y':
                read.year = value;
                read.hasDate = true;
                break;
            case u'm':
                read.month = static_cast<int>(value);
                read.hasDate = true;
                break;
            case u'd':
                read.day = static_cast<int>(value);
                read.hasDate = true;
                break;
            case u'H':
                read.hour = value;
                read.hasTime = true;
                break;
            case u'M':
                read.minute = static_cast<int>(value);
                read.hasTime = true;
                break;
            case u'S':
                read.second = static_cast<int>(value);
                read.hasTime = true;
                break;
            default:
                return false;
        }
    }
    // Checked once the whole format is read, so the day may come before its month. Date and time
    // are both checked whatever the format names, so the caller's starting values must be valid
    // for the parts it leaves out.
    if (!scanner.AtEnd() || !read.IsValidDate() || !read.IsValidTime()) {
        return false;
    }
    *fields = read;
    return true;
}

}  // namespace kccalendar
