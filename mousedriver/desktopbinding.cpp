/*
 * Works out, from XDG_CURRENT_DESKTOP, how to tie the virtual pen device to the monitor it draws
 * on, and tells the user on standard output. For sway, desktopBinding() yields a swaymsg call to
 * run now plus a configuration line; for KDE and GNOME it yields only a command that stores the
 * setting. bindToMonitor() supplies the monitor's EDID from sysfs and prints what is left to do.
 */
#include "desktopbinding.h"

#include "monitoridentity.h"
#include "uinputdevice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace skrib::mousedriver {

namespace {

// sway names an input device "vendor:product:name", in decimal, the name's
// spaces as underscores.
QString swayIdentifier()
{
    // A device name "A B" becomes "A_B" here.
    return QStringLiteral("%1:%2:%3")
        .arg(uinput::kVendor)
        .arg(uinput::kProduct)
        .arg(QString::fromLatin1(uinput::kDeviceName).replace(QLatin1Char(' '), QLatin1Char('_')));
}

// KWin keeps a device's settings in kcminputrc, in the group
// [Libinput][vendor][product][name], in decimal.
QString kdeCommand(const QString &connector)
{
    // Plasma 6's tool, else Plasma 5's (Debian 12).
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("kwriteconfig6")).isEmpty()
                             && !QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5")).isEmpty()
                         ? QStringLiteral("kwriteconfig5")
                         : QStringLiteral("kwriteconfig6");
    // kwriteconfig5 is named only when kwriteconfig6 is missing and kwriteconfig5 is found; with
    // neither found, kwriteconfig6 is still named. The device name is quoted for its spaces, and
    // the last arg() fills %4 and %5 together.
    return QStringLiteral("%1 --file kcminputrc --group Libinput --group %2 --group %3 --group \"%4\" "
                          "--key OutputName %5")
        .arg(tool)
        .arg(uinput::kVendor)
        .arg(uinput::kProduct)
        .arg(QLatin1String(uinput::kDeviceName), connector);
}

// GNOME keeps a tablet's monitor per device, under its vendor and product in
// hexadecimal, as the monitor's EDID names it.
QString gnomeCommand(const QByteArray &edid)
{
    // When the EDID yields no names, for example when connectorEdid() found nothing, the command
    // carries placeholders for the user to fill in.
    const auto names = edidNames(reinterpret_cast<const unsigned char *>(edid.constData()), std::size_t(edid.size()));
    // Single quotes are stripped before wrapping, since one inside a value would end the quoted
    // string early.
    const auto quoted = [](QString text) { return QLatin1Char('\'') + text.remove(QLatin1Char('\'')) + QLatin1Char('\''); };
    const QString fields = names ? QStringLiteral("[%1, %2, %3]").arg(quoted(names->vendor), quoted(names->product),
                                                                       quoted(names->serial))
                                 : QStringLiteral("['VENDOR', 'PRODUCT', 'SERIAL']");
    // Vendor and product are written as four lowercase hex digits with leading zeros: 0x1f gives
    // 001f.
    return QStringLiteral("gsettings set org.gnome.desktop.peripherals.tablet:/org/gnome/desktop/peripherals/tablets/"
                          "%1:%2/ output \"%3\"")
        .arg(uinput::kVendor, 4, 16, QLatin1Char('0'))
        .arg(uinput::kProduct, 4, 16, QLatin1Char('0'))
        .arg(fields);
}

bool desktopIs(std::string_view currentDesktop, std::string_view name)
{
    std::size_t from = 0;
    // The list is colon-separated and matched entry by entry. For "ubuntu:GNOME", the first pass
    // compares "ubuntu"; the second finds no colon, takes the end as its limit and matches
    // "GNOME". The <= also lets an empty list, or the empty entry after a trailing colon, be
    // compared.
    while (from <= currentDesktop.size()) {
        const std::size_t to = std::min(currentDesktop.find(':', from), currentDesktop.size());
        if (currentDesktop.substr(from, to - from) == name)
            return true;
        from = to + 1;
    }
    return false;
}

} // namespace

std::optional<DesktopBinding> desktopBinding(std::string_view currentDesktop, const RandrMonitor &monitor,
                                             const QByteArray &edid)
{
    const QString &connector = monitor.name;
    // When several desktops are listed, sway wins over KDE and KDE over GNOME.
    if (desktopIs(currentDesktop, "sway"))
        return DesktopBinding{QStringLiteral("sway"),
                              {QStringLiteral("swaymsg"), QStringLiteral("input"), swayIdentifier(),
                               QStringLiteral("map_to_output"), connector},
                              QStringLiteral("input %1 map_to_output %2").arg(swayIdentifier(), connector)};
    if (desktopIs(currentDesktop, "KDE"))
        return DesktopBinding{QStringLiteral("KDE Plasma"), {}, kdeCommand(connector)};
    if (desktopIs(currentDesktop, "GNOME"))
        return DesktopBinding{QStringLiteral("GNOME"), {}, gnomeCommand(edid)};
    return std::nullopt;
}

QByteArray connectorEdid(const QString &connector)
{
    // /sys/class/drm/card0-HDMI-A-1/edid: the card's name, then the connector's.
    const QDir drm(QStringLiteral("/sys/class/drm"));
    // The glob also matches names with more dashes before the connector; the section check keeps
    // only those whose text after the first dash is exactly the connector.
    for (const QString &entry : drm.entryList({QStringLiteral("card*-") + connector}, QDir::Dirs | QDir::System)) {
        if (entry.section(QLatin1Char('-'), 1) != connector)
            continue;
        QFile file(drm.filePath(entry + QStringLiteral("/edid")));
        // The first readable match wins, reading at most kEdidBlockSize bytes; with no match the
        // result is an empty array.
        if (file.open(QIODevice::ReadOnly))
            return file.read(int(kEdidBlockSize));
    }
    return {};
}

void bindToMonitor(const RandrMonitor &monitor)
{
    const char *currentDesktop = std::getenv("XDG_CURRENT_DESKTOP");
    const auto binding = desktopBinding(currentDesktop ? currentDesktop : "", monitor, connectorEdid(monitor.name));
    if (!binding) {
        std::printf("the pen is on monitor %s; bind the device \"%s\" to it in the desktop's settings where it "
                    "maps the pen elsewhere\n",
                    qPrintable(monitor.name), uinput::kDeviceName);
        // Flushed so the line shows at once even when stdout is a pipe or a file, where it is
        // fully buffered.
        std::fflush(stdout);
        return;
    }
    bool set = false;
    // The command runs only when its program is found on the path; startDetached() does not wait
    // for it to finish.
    if (!binding->setNow.isEmpty() && !QStandardPaths::findExecutable(binding->setNow.front()).isEmpty())
        set = QProcess::startDetached(binding->setNow.front(), binding->setNow.mid(1));
    // With nothing to run now, the keep text is a command to run once; otherwise it is a
    // configuration line, and the message says whether the session already has the binding.
    const char *how = binding->setNow.isEmpty() ? "to bind the pen there, run once"
                      : set                     ? "bound there for this session; to keep it, add to the configuration"
                                                : "to bind the pen there, add to the configuration";
    std::printf("the pen is on monitor %s (%s): %s: %s\n", qPrintable(monitor.name), qPrintable(binding->desktop), how,
                qPrintable(binding->keep));
    std::fflush(stdout);
}

} // namespace skrib::mousedriver
