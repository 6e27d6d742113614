#include "updatecheck.h"

#include <QDebug>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <optional>

namespace skrib::prefs {

namespace {

// The four parts of a version, or nothing when it has not exactly four
// decimal ones.
std::optional<std::array<qulonglong, 4>> versionParts(const QString &version)
{
    const QStringList texts = version.split(QLatin1Char('.'));
    if (texts.size() != 4)
        return std::nullopt;
    std::array<qulonglong, 4> parts{};
    for (int i = 0; i < 4; ++i) {
        const QString &text = texts[i];
        if (text.isEmpty())
            return std::nullopt;
        for (const QChar c : text)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;  // no signs, spaces or other digits
        bool ok = false;
        parts[std::size_t(i)] = text.toULongLong(&ok, 10);
        if (!ok)
            return std::nullopt;  // too large to be a version
    }
    return parts;
}

} // namespace

UpdateCheck::UpdateCheck(QObject *parent) : QObject(parent) {}

bool UpdateCheck::isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

UpdateCheck::~UpdateCheck()
{
    // Replies still under way end with the network manager; their ending
    // must not reach this half-destroyed object.
    if (!m_network)
        return;
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void UpdateCheck::checkForUpdates(const QUrl &url, const QString &installedVersion)
{
    m_installedVersion = installedVersion;
    qDebug() << "url: " << url.toString();
    request(url, &UpdateCheck::handleCheckForUpdates);
}

void UpdateCheck::retrieveUpdateUrl(const QUrl &url) { request(url, &UpdateCheck::handleRetrieveUpdateUrl); }
void UpdateCheck::retrieveOnlineSupportUrl(const QUrl &url)
{
    request(url, &UpdateCheck::handleRetrieveOnlineSupportUrl);
}
void UpdateCheck::retrieveCommonQuestionsUrl(const QUrl &url)
{
    request(url, &UpdateCheck::handleRetrieveCommonQuestionsUrl);
}

void UpdateCheck::retrieveHelpUrl(const QUrl &url)
{
    // The help address does not change between two looks at one feed.
    if (m_parsed && url == m_parsedUrl) {
        passHelpAddress();
        emit finished(true);
        return;
    }
    request(url, &UpdateCheck::handleRetrieveHelpUrl);
}

void UpdateCheck::request(const QUrl &url, void (UpdateCheck::*handler)(QNetworkReply *))
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // The transfer timeout ends a transfer that stalls; the deadline below
    // also ends one that trickles a byte now and then.
    request.setTransferTimeout(int(m_transferTimeout.count()));
    QNetworkReply *reply = m_network->get(request);
    // The body is taken as it comes, so that it is never held whole when
    // it is larger than a feed may be; the reply itself holds at most that
    // much between two looks.
    reply->setReadBufferSize(kMaxFeedBytes);
    m_bodies.insert(reply, QByteArray());
    auto abandonAsTooLarge = [reply] {
        qWarning() << "update feed" << reply->url().toString() << "is larger than" << kMaxFeedBytes
                   << "bytes: abandoned";
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, abandonAsTooLarge](qint64, qint64 total) {
        if (total > kMaxFeedBytes && reply->isRunning())
            abandonAsTooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, abandonAsTooLarge] {
        const auto body = m_bodies.find(reply);
        if (body == m_bodies.end() || !reply->isRunning())
            return;
        body->append(reply->readAll());
        if (body->size() > kMaxFeedBytes)
            abandonAsTooLarge();  // may end the reply here and now
    });
    QTimer::singleShot(m_transferTimeout, reply, [reply] {
        if (!reply->isRunning())
            return;
        qWarning() << "update feed" << reply->url().toString() << "did not come in time: abandoned";
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler] { (this->*handler)(reply); });
}

bool UpdateCheck::readFeed(QNetworkReply *reply)
{
    reply->deleteLater();
    QByteArray body = m_bodies.take(reply);
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "update feed" << reply->url().toString() << "not read:" << reply->errorString();
        return false;
    }
    body += reply->read(kMaxFeedBytes + 1 - body.size());
    if (body.size() > kMaxFeedBytes) {
        qWarning() << "update feed" << reply->url().toString() << "is larger than" << kMaxFeedBytes
                   << "bytes: abandoned";
        return false;
    }
    parse(body);
    m_parsed = true;
    m_parsedUrl = reply->request().url();
    return true;
}

// A text of the feed as the log may take it: no longer than a line.
QString UpdateCheck::loggable(const QString &text)
{
    constexpr qsizetype kLongest = 200;
    return text.size() <= kLongest ? text : text.left(kLongest) + QStringLiteral("... (%1 characters)").arg(text.size());
}

void UpdateCheck::parse(const QByteArray &body)
{
    static const std::pair<QLatin1String, QString Feed::*> fields[] = {
        {QLatin1String("version"), &Feed::version}, {QLatin1String("update"), &Feed::update},
        {QLatin1String("download"), &Feed::download}, {QLatin1String("support"), &Feed::support},
        {QLatin1String("faq"), &Feed::faq},         {QLatin1String("help"), &Feed::help},
    };
    // One "os" block as read so far: its type and the fields it gave.
    struct Block {
        QString type;
        std::array<std::optional<QString>, std::size(fields)> given;
    };

    m_feed = Feed{};
    // A block's type may come after its other fields: they are kept until
    // the block ends, or the feed breaks off in it.
    auto apply = [this](const Block &block) {
        if (block.type != QLatin1String("all") && block.type != QLatin1String(kOsName))
            return;
        for (std::size_t i = 0; i < std::size(fields); ++i)
            if (block.given[i])
                m_feed.*(fields[i].second) = *block.given[i];
    };

    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    std::optional<Block> block;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
            break;
        // A feed has no entities of its own. One that declares them could
        // expand a few of its bytes to gigabytes of text (each expansion is
        // bounded, their number is not): it is read no further, before any
        // of them is used.
        if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) {
            qWarning() << "update feed declares entities of its own: not read";
            return;
        }
        if (!block) {
            // "updates" and anything else outside a block is passed through.
            if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("os"))
                block.emplace();
            continue;
        }
        if (token == QXmlStreamReader::EndElement) {  // of the block: its children are read whole
            apply(*block);
            block.reset();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        const auto field = std::find_if(std::begin(fields), std::end(fields),
                                        [name](const auto &known) { return name == known.first; });
        const bool isField = field != std::end(fields);
        if (name == QLatin1String("type") || isField) {
            // Text of the element itself; elements inside it are skipped.
            const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (reader.hasError())
                break;  // an element cut short gives nothing
            if (isField)
                block->given[std::size_t(field - std::begin(fields))] = text;
            else
                block->type = text;
        } else {
            reader.skipCurrentElement();
        }
    }
    if (block)
        apply(*block);
    if (reader.hasError())
        qWarning() << "update feed broken at line" << reader.lineNumber() << ":" << reader.errorString();
}

bool UpdateCheck::isNewer(const QString &feedVersion, const QString &installedVersion)
{
    const auto feed = versionParts(feedVersion);
    const auto installed = versionParts(installedVersion);
    if (!feed || !installed)
        return false;
    return *feed > *installed;  // part by part, from the left
}

QString UpdateCheck::helpAddress() const
{
    const QString language = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    QString address = m_feed.help;
    return address.replace(QLatin1String("%1"), language);
}

void UpdateCheck::passAddress(void (UpdateCheck::*signal)(const QString &), const QString &address)
{
    if (address.isEmpty())
        return;
    if (!isWebAddress(address)) {
        qWarning() << "update feed: not a web address, dropped:" << loggable(address);
        return;
    }
    emit(this->*signal)(address);
}

void UpdateCheck::passHelpAddress() { passAddress(&UpdateCheck::passRetrieveHelpUrl, helpAddress()); }

void UpdateCheck::handleCheckForUpdates(QNetworkReply *reply)
{
    const bool read = readFeed(reply);
    if (read && !m_feed.version.isEmpty() && isNewer(m_feed.version, m_installedVersion)) {
        QString downloadAt = m_feed.update;
        if (!downloadAt.isEmpty() && !isWebAddress(downloadAt)) {
            qWarning() << "update feed: not a web address, dropped:" << loggable(downloadAt);
            downloadAt.clear();
        }
        emit passUpdateAvailable(m_feed.version, downloadAt);
    }
    emit finished(read);
}

void UpdateCheck::handleRetrieveUpdateUrl(QNetworkReply *reply)
{
    const bool read = readFeed(reply);
    if (read)
        passAddress(&UpdateCheck::passRetrieveUpdateUrl, m_feed.update);
    emit finished(read);
}

void UpdateCheck::handleRetrieveOnlineSupportUrl(QNetworkReply *reply)
{
    const bool read = readFeed(reply);
    if (read)
        passAddress(&UpdateCheck::passRetrieveOnlineSupportUrl, m_feed.support);
    emit finished(read);
}

void UpdateCheck::handleRetrieveCommonQuestionsUrl(QNetworkReply *reply)
{
    const bool read = readFeed(reply);
    if (read)
        passAddress(&UpdateCheck::passRetrieveCommonQuestionsUrl, m_feed.faq);
    emit finished(read);
}

void UpdateCheck::handleRetrieveHelpUrl(QNetworkReply *reply)
{
    const bool read = readFeed(reply);
    if (read)
        passHelpAddress();
    emit finished(read);
}

} // namespace skrib::prefs
