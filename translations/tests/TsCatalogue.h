// A .ts file read into memory, for the tests that hold the translations to
// the sources and to what the windows show. Header-only: the Kestrova and the
// Zuvivi tests each include it, and the two programs share no library.
#pragma once

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

struct STsMessage
{
    QString context;
    QString source;
    QString translation;
    QString type; // "", "unfinished", "obsolete", "vanished"
};

class CTsCatalogue
{
public:
    // False with error set when the file cannot be read or is not a .ts file.
    bool load(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
        {
            m_strError = path + QStringLiteral(": cannot be opened");
            return false;
        }
        return parse(file.readAll(), path);
    }

    bool parse(const QByteArray& bytes, const QString& name)
    {
        m_vecMessages.clear();
        QXmlStreamReader xml(bytes);
        QString context;
        STsMessage message;
        while (!xml.atEnd())
        {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto tag = xml.name();
            if (tag == QLatin1String("name"))
                context = xml.readElementText();
            else if (tag == QLatin1String("message"))
                message = STsMessage{context, QString(), QString(), QString()};
            else if (tag == QLatin1String("source"))
                message.source = xml.readElementText();
            else if (tag == QLatin1String("translation"))
            {
                message.type = xml.attributes().value(QLatin1String("type")).toString();
                message.translation = xml.readElementText();
                m_vecMessages.append(message);
            }
        }
        if (xml.hasError())
        {
            m_strError = name + QStringLiteral(": ") + xml.errorString();
            return false;
        }
        return true;
    }

    const QVector<STsMessage>& messages() const { return m_vecMessages; }
    const QString& error() const { return m_strError; }

    // The message for (context, source), or null.
    const STsMessage* find(const QString& context, const QString& source) const
    {
        for (const STsMessage& m : m_vecMessages)
            if (m.context == context && m.source == source)
                return &m;
        return nullptr;
    }

private:
    QVector<STsMessage> m_vecMessages;
    QString m_strError;
};

// Decides whether a text on screen is in the catalogue's language: the
// translation of a source text, with any %1..%9 filled in, or something no
// language translates (numbers, names given to it). English that has a
// translation is always wrong.
class CShownTextCheck
{
public:
    explicit CShownTextCheck(const CTsCatalogue& catalogue)
    {
        for (const STsMessage& m : catalogue.messages())
        {
            const QString source = plain(m.source);
            const QString translation = plain(m.translation);
            if (source != translation)
                m_setEnglish.insert(source, true);
            m_setTranslations.insert(translation, true);
            m_vecPatterns.append(pattern(translation));
        }
    }

    // Texts that stay as they are in every language (regular expressions,
    // matched against the whole text).
    void allow(const QString& expression)
    {
        m_vecAllowed.append(
            QRegularExpression(QStringLiteral("^(?:") + expression + QStringLiteral(")$")));
    }

    bool accepts(const QString& shown) const
    {
        const QString text = plain(shown);
        if (text.isEmpty() || is_english(text))
            return text.isEmpty();
        if (accepts_whole(text))
            return true;
        // List rows are built from parts joined by " -- ".
        const QStringList parts = text.split(QStringLiteral(" -- "));
        if (parts.size() < 2)
            return false;
        for (const QString& part : parts)
            if (is_english(part.trimmed()) || !accepts_whole(part.trimmed()))
                return false;
        return true;
    }

    // Accelerator marks and the padding some buttons carry are not text.
    static QString plain(QString text)
    {
        text.replace(QRegularExpression(QStringLiteral("&(?=[^&])")), QString());
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        return text.trimmed();
    }

private:
    // English with a translation of its own, unless the same words are the
    // translation of another text ("Update" is also German).
    bool is_english(const QString& text) const
    {
        return m_setEnglish.contains(text) && !m_setTranslations.contains(text);
    }

    bool accepts_whole(const QString& text) const
    {
        // No letters at all: numbers, times, punctuation.
        if (!text.contains(QRegularExpression(QStringLiteral("\\p{L}"))))
            return true;
        for (const QRegularExpression& re : m_vecAllowed)
            if (re.match(text).hasMatch())
                return true;
        for (const QRegularExpression& re : m_vecPatterns)
            if (re.match(text).hasMatch())
                return true;
        return false;
    }

    static QRegularExpression pattern(const QString& translation)
    {
        QString expression = QRegularExpression::escape(translation);
        // Each placeholder (escaped as "\\%1") takes something.
        expression.replace(QRegularExpression(QStringLiteral("\\\\?%\\d")), QStringLiteral(".+?"));
        return QRegularExpression(QStringLiteral("^") + expression + QStringLiteral("$"));
    }

    QHash<QString, bool> m_setEnglish;
    QHash<QString, bool> m_setTranslations;
    QVector<QRegularExpression> m_vecPatterns;
    QVector<QRegularExpression> m_vecAllowed;
};
