#include "check/exporterconfig.h"

#include "check/checkoptions.h"
#include "check/thresholdrange.h"

#include <QDir>
#include <QFileInfo>

#include <yaml-cpp/yaml.h>

#include <string>

namespace {

const int kMaxConcurrentChecks = 64;
const qint64 kMaxConfigBytes = 1 << 20;

QString text(const YAML::Node& node) {
    return QString::fromStdString(node.as<std::string>());
}

bool takeInteger(const YAML::Node& node, int low, int high, int& value) {
    int parsed = 0;
    if (!node.IsScalar() || !YAML::convert<int>::decode(node, parsed) || parsed < low ||
        parsed > high)
        return false;
    value = parsed;
    return true;
}

bool takeStringList(const YAML::Node& node, QStringList& values) {
    if (!node.IsSequence())
        return false;
    for (const YAML::Node& item : node) {
        if (!item.IsScalar())
            return false;
        values << text(item).trimmed();
    }
    return true;
}

bool takePorts(const YAML::Node& node, ExporterModule& module) {
    if (node.IsScalar())
        return takeInteger(node, 1, 2, module.plan);
    if (!takeStringList(node, module.ports))
        return false;
    for (const QString& port : module.ports) {
        PortTarget target;
        if (!CheckOptions::parsePort(port, target))
            return false;
    }
    return true;
}

bool takeLabels(const YAML::Node& node, ExporterModule& module) {
    if (!node.IsMap())
        return false;
    for (const auto& entry : node) {
        QPair<QString, QString> label;
        if (!entry.second.IsScalar() ||
            !CheckOptions::parseLabel(text(entry.first) + QLatin1Char('=') + text(entry.second),
                                      label))
            return false;
        module.labels.push_back(label);
    }
    return true;
}

bool takeBool(const YAML::Node& node, bool& value) {
    return node.IsScalar() && YAML::convert<bool>::decode(node, value);
}

bool takeUrl(const YAML::Node& node, QString& value) {
    if (!node.IsScalar() || text(node).trimmed().isEmpty())
        return false;
    value = text(node).trimmed();
    return true;
}

bool takeThreshold(const YAML::Node& node, QString& value) {
    double seconds = 0;
    double loss = 0;
    if (!node.IsScalar() || !CheckOptions::parseThreshold(text(node), seconds, loss))
        return false;
    value = text(node).trimmed();
    return true;
}

// One key of a module; false when the key is unknown or its value is not valid.
bool takeModuleKey(const QString& key, const YAML::Node& value, const QString& folder,
                   ExporterModule& module) {
    if (key == QLatin1String("credential_file")) {
        if (!value.IsScalar() || text(value).isEmpty())
            return false;
        module.credentialFile = QDir(folder).absoluteFilePath(text(value));
        return true;
    }
    if (key == QLatin1String("media_seconds"))
        return takeInteger(value, 1, 3600, module.mediaSeconds);
    if (key == QLatin1String("timeout"))
        return takeInteger(value, 1, 3600, module.timeoutSeconds);
    if (key == QLatin1String("ports"))
        return takePorts(value, module);
    if (key == QLatin1String("warning"))
        return takeThreshold(value, module.warning);
    if (key == QLatin1String("critical"))
        return takeThreshold(value, module.critical);
    if (key == QLatin1String("fps_warning") || key == QLatin1String("fps_critical") ||
        key == QLatin1String("jitter_warning") || key == QLatin1String("jitter_critical")) {
        ThresholdRange range;
        if (!value.IsScalar() || !ThresholdRange::parse(text(value), range))
            return false;
        module.ranges.insert(QString(key).replace(QLatin1Char('_'), QLatin1Char('-')),
                             range.text());
        return true;
    }
    if (key == QLatin1String("labels"))
        return takeLabels(value, module);
    if (key == QLatin1String("turn")) {
        // One URL or a list of them; each is checked with the other relay settings.
        QString one;
        if (takeUrl(value, one)) {
            module.turn << one;
            return true;
        }
        return takeStringList(value, module.turn);
    }
    if (key == QLatin1String("turn_credential_file")) {
        if (!value.IsScalar() || text(value).isEmpty())
            return false;
        module.turnCredentialFile = QDir(folder).absoluteFilePath(text(value));
        return true;
    }
    if (key == QLatin1String("stun"))
        return takeUrl(value, module.stun);
    if (key == QLatin1String("relay_only"))
        return takeBool(value, module.relayOnly);
    if (key == QLatin1String("each_relay"))
        return takeBool(value, module.eachRelay);
    if (key == QLatin1String("room_grace_seconds"))
        return takeInteger(value, 0, CheckOptions::kMaxRoomGraceSeconds, module.roomGraceSeconds);
    if (key == QLatin1String("targets"))
        return takeStringList(value, module.targets);
    return false;
}

bool takeModule(const QString& name, const YAML::Node& node, const QString& folder,
                ExporterModule& module, QString& error) {
    module.name = name;
    if (!node.IsMap()) {
        error = QStringLiteral("module %1 is not a mapping").arg(name);
        return false;
    }
    for (const auto& entry : node) {
        const QString key = text(entry.first);
        if (!takeModuleKey(key, entry.second, folder, module)) {
            error = QStringLiteral("module %1: invalid or unknown key %2").arg(name, key);
            return false;
        }
    }
    if (module.credentialFile.isEmpty() || module.targets.isEmpty()) {
        error = QStringLiteral("module %1 needs credential_file and targets").arg(name);
        return false;
    }
    if (!CheckOptions::timeoutProblem(module.timeoutSeconds, module.mediaSeconds, module.calls())
             .isEmpty()) {
        error =
            QStringLiteral("module %1: timeout %2 is too short for media_seconds %3%4")
                .arg(name)
                .arg(module.timeoutSeconds)
                .arg(module.mediaSeconds)
                .arg(module.calls() > 1 ? QStringLiteral(" with %1 relay calls").arg(module.calls())
                                        : QString());
        return false;
    }
    // The relay settings fit together as on the command line; the message in this file's words.
    const QString relay =
        CheckOptions::relayProblem(module.turn, module.stun, !module.turnCredentialFile.isEmpty(),
                                   module.relayOnly, module.eachRelay, true);
    if (!relay.isEmpty()) {
        error = QStringLiteral("module %1: %2").arg(name, relay);
        return false;
    }
    return true;
}

}  // namespace

bool ExporterConfig::load(const QString& path, QString& error) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxConfigBytes) {
        error = QStringLiteral("%1 is not a regular file of at most 1 MB").arg(path);
        return false;
    }
    // yaml-cpp reports by exceptions; none leaves this function.
    try {
        const YAML::Node root = YAML::LoadFile(path.toStdString());
        if (!root.IsMap() || !root["modules"] || !root["modules"].IsMap()) {
            error = QStringLiteral("%1 has no modules: mapping").arg(path);
            return false;
        }
        for (const auto& entry : root) {
            const QString key = text(entry.first);
            if (key == QLatin1String("max_concurrent_checks")) {
                if (!takeInteger(entry.second, 1, kMaxConcurrentChecks, maxConcurrentChecks)) {
                    error = QStringLiteral("max_concurrent_checks must be 1 to %1")
                                .arg(kMaxConcurrentChecks);
                    return false;
                }
            } else if (key != QLatin1String("modules")) {
                error = QStringLiteral("%1: unknown key %2").arg(path, key);
                return false;
            }
        }
        for (const auto& entry : root["modules"]) {
            ExporterModule module;
            if (!takeModule(text(entry.first), entry.second, info.absolutePath(), module, error))
                return false;
            modules.insert(module.name, module);
        }
    } catch (const YAML::Exception& e) {
        error = QStringLiteral("%1 is not valid YAML: %2").arg(path, QString::fromUtf8(e.what()));
        return false;
    }
    if (modules.isEmpty()) {
        error = QStringLiteral("%1 defines no module").arg(path);
        return false;
    }
    return true;
}
