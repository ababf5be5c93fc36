/*
 * Quotes text for SQL in one pass: a"b becomes "a""b".
 */
#include "NXSqlText.h"

KCString NXQuoteString(const KCString& text) {
    KCString quoted(u"\"");
    for (char16_t unit : text.view()) {
        quoted += unit;
        if (unit == u'"') {
            quoted += unit;
        }
    }
    quoted += u'"';
    return quoted;
}
