/*
 * Answers libintl's calls without any catalogue: a lookup returns the caller's own string, so the
 * result must be neither changed nor freed, and domain and category have no effect.
 */
#include <libintl.h>

char* gettext(const char* msgid) {
    return (char*)msgid;
}

char* dgettext(const char* domain, const char* msgid) {
    (void)domain;
    return (char*)msgid;
}

char* dcgettext(const char* domain, const char* msgid, int category) {
    (void)domain;
    (void)category;
    return (char*)msgid;
}

char* ngettext(const char* msgid, const char* msgid_plural, unsigned long n) {
    /* English plural rule: 1 takes the singular, 0 and 2 take the plural. */
    return (char*)(n == 1 ? msgid : msgid_plural);
}

char* dngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n) {
    (void)domain;
    return ngettext(msgid, msgid_plural, n);
}

char* dcngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n,
                 int category) {
    (void)domain;
    (void)category;
    return ngettext(msgid, msgid_plural, n);
}

static const char* current_domain = "messages";

char* textdomain(const char* domain) {
    /* Null or empty only asks for the current domain. The pointer is kept, not a copy, so the
       string must stay alive. */
    if (domain != 0 && *domain != '\0')
        current_domain = domain;
    return (char*)current_domain;
}

char* bindtextdomain(const char* domain, const char* dirname) {
    (void)domain;
    return (char*)dirname;
}

char* bind_textdomain_codeset(const char* domain, const char* codeset) {
    (void)domain;
    return (char*)codeset;
}
