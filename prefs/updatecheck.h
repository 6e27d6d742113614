// The maker's update feed: a small XML document on its web server that
// gives, per platform, the newest version and the addresses of the update
// page, the download, support, common questions and help. UpdateCheck
// fetches one feed per request and passes on what it holds for Linux: a
// newer version than the one installed, or one of the addresses.
//
// The feed:
//   <updates>
//     <os>
//       <type>linux</type>          "linux" or "all"; other types are not ours
//       <version>1.2.3.4</version>
//       <update>...</update> <download>...</download> <support>...</support>
//       <faq>...</faq> <help>...</help>    ("%1" in help: the user's language)
//     </os> ...
//   </updates>
// The children of a block come in any order; a later block for us
// overwrites what an earlier one gave. A feed cut short or broken gives
// what was read of it before the break.
//
// What the feed says is not trusted: a feed larger than kMaxFeedBytes or a
// server that has not answered within the transfer timeout is abandoned,
// a feed that declares entities of its own is not read (a few of its
// bytes could expand to gigabytes), what is logged of a feed is cut to a
// line, and an address is passed on only when it
// is an http or https one (others are dropped with a warning that names
// them). Nothing is passed on when the feed cannot be had; finished() says
// each request has ended, however it ended, so the caller can free the
// checker.
//
// Threads: main thread only; the network manager does its transfers on its
// own threads and reports here.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace skrib::prefs {

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // A feed is a few hundred bytes; anything near this is not one.
    static constexpr qint64 kMaxFeedBytes = 256 * 1024;
    static constexpr std::chrono::milliseconds kTransferTimeout{15000};
    // How many characters one entity may expand to in a feed (the
    // standard ones; a feed that declares its own is not read).
    static constexpr int kEntityExpansionLimit = 4096;
    // The platform whose blocks are read, beside "all".
    static constexpr const char *kOsName = "linux";

    explicit UpdateCheck(QObject *parent = nullptr);
    ~UpdateCheck() override;

    // How long a request may take before it is abandoned (from now on).
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

    // Fetches the feed; passUpdateAvailable when its version is newer than
    // installedVersion.
    void checkForUpdates(const QUrl &url, const QString &installedVersion);
    // Fetch the feed for one of its addresses; the matching signal when
    // the feed has one. The help address is given at once, without a
    // request, when this feed has been read already.
    void retrieveUpdateUrl(const QUrl &url);
    void retrieveHelpUrl(const QUrl &url);
    void retrieveOnlineSupportUrl(const QUrl &url);
    void retrieveCommonQuestionsUrl(const QUrl &url);

    // Whether feedVersion is newer than installedVersion: both of exactly
    // four dot-separated decimal parts, compared part by part; anything
    // else is never newer.
    static bool isNewer(const QString &feedVersion, const QString &installedVersion);
    // Whether an address is an http or https one with a host: the only
    // kind passed on.
    static bool isWebAddress(const QString &address);

signals:
    void passUpdateAvailable(const QString &updateVersion, const QString &downloadAt);
    void passRetrieveOnlineSupportUrl(const QString &downloadAt);
    void passRetrieveCommonQuestionsUrl(const QString &downloadAt);
    void passRetrieveUpdateUrl(const QString &downloadAt);
    void passRetrieveHelpUrl(const QString &downloadAt);
    // Once per request, after any signal it gave: feedRead tells whether a
    // feed came (even one with nothing for us) or the request failed.
    void finished(bool feedRead);

private slots:
    void handleCheckForUpdates(QNetworkReply *reply);
    void handleRetrieveUpdateUrl(QNetworkReply *reply);
    void handleRetrieveOnlineSupportUrl(QNetworkReply *reply);
    void handleRetrieveCommonQuestionsUrl(QNetworkReply *reply);
    void handleRetrieveHelpUrl(QNetworkReply *reply);

private:
    // What the feed holds for us; a field is empty when no block gave it.
    struct Feed {
        QString version, update, download, support, faq, help;
    };

    static QString loggable(const QString &text);
    void request(const QUrl &url, void (UpdateCheck::*handler)(QNetworkReply *));
    // Reads the reply's body into m_feed; false when the reply failed (or
    // was abandoned) and nothing was read.
    bool readFeed(QNetworkReply *reply);
    void parse(const QByteArray &body);
    // The help address with "%1" replaced by the user's language.
    QString helpAddress() const;
    // Emits signal with the address when it is a web address.
    void passAddress(void (UpdateCheck::*signal)(const QString &), const QString &address);
    void passHelpAddress();

    QString m_installedVersion;
    QNetworkAccessManager *m_network = nullptr;  // a child, made at the first request
    std::chrono::milliseconds m_transferTimeout = kTransferTimeout;
    bool m_parsed = false;
    QUrl m_parsedUrl;  // the feed m_feed came from
    Feed m_feed;
    QHash<QNetworkReply *, QByteArray> m_bodies;  // what came of each reply under way
};

} // namespace skrib::prefs
