#include "app/relaydialog.h"

#include <QRegularExpression>

#include "ui_relaydialog.h"

namespace {

bool isServerUrl(const QString& url) {
    static const QRegularExpression form(QStringLiteral("^(stun|turns?):[^\\s]+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return form.match(url).hasMatch();
}

bool isTurnUrl(const QString& url) {
    return url.startsWith(QLatin1String("turn"), Qt::CaseInsensitive);
}

}  // namespace

RelayDialog::RelayDialog(const RelaySettings& settings, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::RelayDialog>()) {
    ui->setupUi(this);
    ui->urlsEdit->setPlainText(settings.urls.join(QLatin1Char('\n')));
    ui->fixedLoginRadio->setChecked(settings.login == RelaySettings::Login::Fixed);
    ui->secretRadio->setChecked(settings.login == RelaySettings::Login::SharedSecret);
    ui->usernameEdit->setText(settings.username);
    ui->passwordEdit->setText(settings.password);
    ui->secretEdit->setText(settings.sharedSecret);
    ui->relayOnlyCheck->setChecked(settings.relayOnly);
    ui->problemLabel->setTextFormat(Qt::PlainText);
    ui->problemLabel->clear();
    connect(ui->fixedLoginRadio, &QRadioButton::toggled, this, &RelayDialog::showLogin);
    showLogin();
}

RelayDialog::~RelayDialog() = default;

RelaySettings RelayDialog::settings() const {
    RelaySettings settings;
    for (const QString& line : ui->urlsEdit->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            settings.urls << line.trimmed();
    }
    settings.login = ui->fixedLoginRadio->isChecked() ? RelaySettings::Login::Fixed
                                                      : RelaySettings::Login::SharedSecret;
    settings.username = ui->usernameEdit->text();
    settings.password = ui->passwordEdit->text();
    settings.sharedSecret = ui->secretEdit->text();
    settings.relayOnly = ui->relayOnlyCheck->isChecked();
    return settings;
}

QString RelayDialog::problem() const {
    const RelaySettings edited = settings();
    bool turn = false;
    for (const QString& url : edited.urls) {
        if (!isServerUrl(url))
            return tr("地址须以 stun:、turn: 或 turns: 开头：%1").arg(url);
        turn = turn || isTurnUrl(url);
    }
    if (edited.relayOnly && !turn)
        return tr("仅中继需要至少一个 TURN 服务器。");
    if (!turn)
        return QString();
    if (edited.login == RelaySettings::Login::Fixed &&
        (edited.username.isEmpty() || edited.password.isEmpty()))
        return tr("TURN 服务器需要用户名和密码。");
    if (edited.login == RelaySettings::Login::SharedSecret && edited.sharedSecret.isEmpty())
        return tr("TURN 服务器需要共享密钥。");
    return QString();
}

void RelayDialog::accept() {
    const QString why = problem();
    ui->problemLabel->setText(why);
    if (!why.isEmpty())
        return;
    QDialog::accept();
}

// Only the chosen login can be typed; the other keeps its value for a later switch back.
void RelayDialog::showLogin() {
    const bool fixed = ui->fixedLoginRadio->isChecked();
    ui->usernameEdit->setEnabled(fixed);
    ui->passwordEdit->setEnabled(fixed);
    ui->secretEdit->setEnabled(!fixed);
}
