/* A minimal libintl for the Windows build of glib: the program ships no translations, so every
 * message is its own translation. */
#ifndef NORVU_LIBINTL_H
#define NORVU_LIBINTL_H

#include <locale.h>

/* Windows' C library has no message category; gettext's value stands in, as GNU libintl does. */
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* As GNU libintl marks them, so that a translated format string is still checked. */
#define NORVU_FORMAT_ARG(n) __attribute__((__format_arg__(n)))

char* gettext(const char* msgid) NORVU_FORMAT_ARG(1);
char* dgettext(const char* domain, const char* msgid) NORVU_FORMAT_ARG(2);
char* dcgettext(const char* domain, const char* msgid, int category) NORVU_FORMAT_ARG(2);
char* ngettext(const char* msgid, const char* msgid_plural, unsigned long n) NORVU_FORMAT_ARG(1)
    NORVU_FORMAT_ARG(2);
char* dngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n)
    NORVU_FORMAT_ARG(2) NORVU_FORMAT_ARG(3);
char* dcngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n,
                 int category) NORVU_FORMAT_ARG(2) NORVU_FORMAT_ARG(3);
char* textdomain(const char* domain);
char* bindtextdomain(const char* domain, const char* dirname);
char* bind_textdomain_codeset(const char* domain, const char* codeset);

#ifdef __cplusplus
}
#endif

#endif
