/*
 * Runs a table of Content-Type header values through splitContentType and compares the two parts
 * it returns. The rows fix that both parts come back lower-cased and without surrounding blanks,
 * that quotes around the charset are dropped, that the first of two charset values wins, and that
 * a charset with no value gives an empty string.
 */
#include "platform/content_type.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentType, MediaTypeAndCharset)
{
    struct Case {
        const char *value;
        const char *mimeType;
        const char *charset;
    };
    const Case cases[] = {
        {"", "", ""},
        {"application/octet-stream", "application/octet-stream", ""},
        {"  Text/HTML  ", "text/html", ""},
        {"text/html; charset=UTF-8", "text/html", "utf-8"},
        {"text/html;charset=GBK", "text/html", "gbk"},
        {"text/plain; CharSet = \"ISO-8859-1\"", "text/plain", "iso-8859-1"},
        {"text/plain; charset=\"utf-8\"; format=flowed", "text/plain", "utf-8"},
        {"text/plain; charset=utf-8 ; format=flowed", "text/plain", "utf-8"},
        {"text/plain; format=flowed; charset=big5", "text/plain", "big5"},
        {"application/json;charset=utf-8;charset=gbk", "application/json", "utf-8"},
        {"text/plain; charset=", "text/plain", ""},
        {"text/plain; charset=\"\"", "text/plain", ""},
        {"text/plain; charset=;", "text/plain", ""},
        {"text/plain; charset", "text/plain", ""},
        {"text/plain; charset:utf-8", "text/plain", ""},
        // a "charset" without a value does not hide a later one
        {"text/plain; xcharset; charset=koi8-r", "text/plain", "koi8-r"},
        {"text/plain; charset\t=\tutf-16", "text/plain", "utf-16"},
        {"text/plain; charset=\xc2\xa0utf-8", "text/plain", "\xc2\xa0utf-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const platform::ContentTypeParts parts = platform::splitContentType(QString::fromUtf8(c.value));
        EXPECT_EQ(parts.mimeType, QString::fromUtf8(c.mimeType));
        // Blanks and tabs around the equals sign are dropped, but a no-break space is not a blank
        // here: the last row's bytes c2 a0 decode to that one character, and the result must still
        // start with it.
        EXPECT_EQ(parts.charset, QString::fromUtf8(c.charset));
    }
}

} // namespace
