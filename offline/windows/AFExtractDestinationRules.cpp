/*
 * Keeps the position in the folder tree, formats it as a path and tells a current listing reply
 * from a stale one. The root is a null current folder with an empty stack; enter and back keep
 * these two in step.
 */
#include "offline/windows/AFExtractDestinationRules.h"

namespace AFExtractDestinationRules {

namespace {
const QString kRootName = QStringLiteral("根目录");
const QString kSeparator = QStringLiteral(" > ");
constexpr qsizetype kLongPath = 81;
} // namespace

AFFileNodePtr rootMarker() { return AFFileNode::create(QStringLiteral("0"), QString(), kRootName, true); }

QString pathText(const QStringList &names)
{
    if (names.isEmpty())
        return kRootName;
    const QString text = kRootName + kSeparator + names.join(kSeparator);
    const QStringList parts = text.split(kSeparator);
    // Three 30-unit names give 3 + 3 × 33 = 102 units in 4 parts, so the first name becomes "...".
    // Two names make 3 parts and stay whole at any length.
    if (text.size() >= kLongPath && parts.size() >= 4)
        return QStringLiteral("%1 > ... > %2 > %3").arg(parts.first(), parts.at(parts.size() - 2), parts.last());
    return text;
}

QString Navigator::directoryID() const { return m_current ? m_current->fileID() : QStringLiteral("0"); }

bool Navigator::enter(const AFFileNodePtr &folder)
{
    if (!folder || !folder->isDirectory())
        return false;
    if (m_current)
        m_stack.append(m_current);
    else if (m_stack.isEmpty())
        m_stack.append(rootMarker());
    m_current = folder;
    return true;
}

bool Navigator::back()
{
    if (!m_stack.isEmpty()) {
        m_current = m_stack.takeLast();
        // The entry just taken was the root marker, and the root is held as null.
        if (m_stack.isEmpty())
            m_current = nullptr;
        return true;
    }
    if (m_current) {
        m_current = nullptr;
        return true;
    }
    return false;
}

QStringList Navigator::pathNames() const
{
    QStringList names;
    for (const AFFileNodePtr &node : m_stack)
        if (node && node->fileID() != QLatin1String("0"))
            names << node->fileName();
    if (m_current && m_current->fileID() != QLatin1String("0"))
        names << m_current->fileName();
    return names;
}

Navigator::Ticket Navigator::nextTicket() { return {++m_generation, directoryID()}; }

bool Navigator::isCurrent(const Ticket &ticket) const
{
    // Entering A, leaving and entering it again repeats the ID, so only the generation exposes the
    // first reply as old.
    return ticket.generation == m_generation && ticket.directoryID == directoryID();
}

} // namespace AFExtractDestinationRules
