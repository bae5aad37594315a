#pragma once

#include "common/safefile.h"

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QVector>

// A file that holds a secret (a credential, a TURN login). Like ssh with its keys, a file that
// anyone but its owner may read, or that another user than us or root owns, is refused: the
// secret would be exposed already. An access list counts as what it grants, so the file that
// systemd's LoadCredential= hands a service (root's, 0400, readable by the service's user through
// an access list entry) is accepted for that user, and for nobody else.
class SecretFile {
public:
    // One entry of a POSIX access list, as the kernel keeps it.
    struct AclEntry {
        enum Tag : quint16 {
            UserObj = 0x01,
            User = 0x02,
            GroupObj = 0x04,
            Group = 0x08,
            Mask = 0x10,
            Other = 0x20,
        };
        quint16 tag = 0;
        quint16 perm = 0;  // rwx as in the mode: 4, 2, 1
        quint32 id = 0;
    };

    // Reads path through one descriptor (opened without blocking, so a FIFO is refused rather
    // than waited on), so that the checks and the content belong to the same file. `what` names
    // the file in the reason ("credential file"); the reason never quotes the content.
    static FileRead read(const QString& path, const QString& what, qint64 maxBytes,
                         QByteArray& content, QString& reason);

    // Who besides the owner may use the file: empty when only `reader` may, else why not. With
    // no access list the mode's group and other bits decide.
    static QString exposure(mode_t mode, const QVector<AclEntry>& acl, uid_t reader);

    // The access list in the bytes of the system.posix_acl_access attribute; false when they
    // are not one.
    static bool parseAcl(const QByteArray& attribute, QVector<AclEntry>& acl);
};
