#include "tray.h"

#include "display.h"
#include "status_icon_gtk.h"
#include "status_notifier_item.h"

#include <cmath>
#include <cstdio>

namespace brindlewick::gtk_shell {

Result<std::unique_ptr<Tray>> Tray::create(std::span<const std::uint8_t> rgba, EventHandler handler)
{
    std::unique_ptr<Tray> tray(new Tray(rgba, std::move(handler)));
    // The StatusNotifierItem first; where it cannot even start (no session
    // bus), the XEmbed icon at once.
    auto item = tray->use(Kind::StatusNotifierItem);
    if (item)
        return tray;
    if (!offers_xembed_tray())
        return item.error();
    auto fallback = tray->use(Kind::XEmbed);
    if (!fallback)
        return fallback.error();
    return tray;
}

Tray::Tray(std::span<const std::uint8_t> rgba, EventHandler handler)
    : m_rgba(rgba.begin(), rgba.end())
    , m_side(static_cast<int>(std::lround(std::sqrt(static_cast<double>(rgba.size() / 4)))))
    , m_handler(std::move(handler))
{
}

Tray::~Tray() = default;

std::optional<IconPlace> Tray::place() const
{
    return m_icon ? m_icon->place() : std::nullopt;
}

Result<std::monostate> Tray::use(Kind kind)
{
    auto& delegate = static_cast<TrayIcon::Delegate&>(*this);
    if (kind == Kind::StatusNotifierItem) {
        auto item = StatusNotifierItem::create(m_rgba, m_side, delegate);
        if (!item)
            return item.error();
        m_icon = std::move(*item);
    } else {
        auto icon = StatusIconGtk::create(m_rgba, m_side, delegate);
        if (!icon)
            return icon.error();
        m_icon = std::move(*icon);
    }
    m_kind = kind;
    return std::monostate {};
}

void Tray::on_icon_event(TrayIcon&, const IconEvent& event)
{
    if (m_handler)
        m_handler(*this, event);
}

void Tray::on_tray_unavailable(TrayIcon&)
{
    // Wayland has no XEmbed tray: there the item stays, for a host that may
    // still come.
    if (m_kind == Kind::XEmbed || !offers_xembed_tray())
        return;
    // This destroys the item that is reporting; it expects that and touches
    // nothing of its own after the call.
    auto fallback = use(Kind::XEmbed);
    if (!fallback) {
        m_icon.reset();
        std::fprintf(stderr, "brindlewick: the tray icon could not be created: %s\n", fallback.error().message.c_str());
    }
}

}
