#include "portcheck/porttexts.h"

namespace PortText {

const char kCheckFailed[] = "\xbc\xec\xb2\xe2\xca\xa7\xb0\xdc";
const char kPortOpen[] = "\xb6\xcb\xbf\xda\xb4\xf2\xbf\xaa";
const char kPortClosed[] = "\xb6\xcb\xbf\xda\xb9\xd8\xb1\xd5";
const char kPortBlocked[] = "\xb6\xcb\xbf\xda\xb1\xbb\xb7\xc0\xbb\xf0\xc7\xbd\xd7\xe8\xd6\xb9";
const char kChecking[] = "\xd5\xfd\xd4\xda\xbc\xec\xb2\xe2";
const char kCancelled[] = "\xd2\xd1\xc8\xa1\xcf\xfb";
const char kCheckButton[] = "\xd2\xbb\xbc\xfc\xbc\xec\xb2\xe2";
const char kCancelButton[] = "\xc8\xa1\xcf\xfb\xbc\xec\xb2\xe2";

namespace {

const char kAddress[] = "\xb5\xd8\xd6\xb7";
const char kPort[] = "\xb6\xcb\xbf\xda";
const char kProtocol[] = "\xd0\xad\xd2\xe9";
const char kResult[] = "\xbd\xe1\xb9\xfb";

}  // namespace

QStringList headerLabels() {
    return {gbText(kAddress), gbText(kPort), gbText(kProtocol), gbText(kResult)};
}

}  // namespace PortText

QString resultText(int code) {
    if (code < 0)
        return gbText(PortText::kCheckFailed);
    if (code == 0)
        return gbText(PortText::kPortOpen);
    if (code == 1)
        return gbText(PortText::kPortClosed);
    return gbText(PortText::kPortBlocked);
}
