#pragma once

#include "result.h"
#include "tray_icon.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace brindlewick::gtk_shell {

// The program's one tray icon, whichever kind of tray the desktop offers.
// It starts as a StatusNotifierItem, which the panels of current desktops
// host, and switches to the XEmbed tray icon when the item reports that no
// watcher or host takes it, on X11 (Wayland has no XEmbed tray). Callers see one icon throughout: its events and
// its place.
class Tray final : private TrayIcon::Delegate {
public:
    using EventHandler = std::function<void(Tray&, const IconEvent&)>;

    // `rgba` is a square RGBA image. Fails only when no kind of tray icon can
    // be created at all.
    static Result<std::unique_ptr<Tray>> create(std::span<const std::uint8_t> rgba, EventHandler);

    ~Tray();

    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Where the icon is now, or nothing while no tray shows it.
    std::optional<IconPlace> place() const;

private:
    enum class Kind { StatusNotifierItem, XEmbed };

    Tray(std::span<const std::uint8_t> rgba, EventHandler);

    Result<std::monostate> use(Kind);
    void on_icon_event(TrayIcon&, const IconEvent&) override;
    void on_tray_unavailable(TrayIcon&) override;

    std::vector<std::uint8_t> m_rgba;
    int m_side { 0 };
    EventHandler m_handler;
    Kind m_kind { Kind::StatusNotifierItem };
    std::unique_ptr<TrayIcon> m_icon;
};

}
