#pragma once

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <filesystem>

#include "shell/courier_list.h"

typedef struct _WebKitWebView WebKitWebView;

/// A captioned frame whose children are placed at fixed positions measured from the
/// frame's own top-left corner, caption included, as the window's design gives them.
class TGroupBox : public Gtk::Fixed {
public:
    TGroupBox(const Glib::ustring& caption, int width, int height);

    /// Places `child` at `left`,`top` with the designed `width` and `height`.
    void place(Gtk::Widget& child, int left, int top, int width, int height);

private:
    Gtk::Frame frame_;
};

/// The program's one window: the courier and number inputs, OK, and the result pane.
class TfMain : public Gtk::Window {
public:
    /// Builds the window. The courier list comes from com.txt in `courier_directory`, or
    /// beside the executable when that is empty (tests point it elsewhere).
    explicit TfMain(std::filesystem::path courier_directory = {});
    ~TfMain() override;

    // The controls, in design order.
    TGroupBox GroupBox1;
    Gtk::Label Label1;
    Gtk::ComboBoxText cbList;
    Gtk::Label Label2;
    Gtk::Entry enNo;
    Gtk::Button btnOK;
    TGroupBox GroupBox2;
    WebKitWebView* webpage;

    /// Runs once while the window is built, before it is first shown.
    void FormCreate();
    /// Runs on each press of OK.
    void btnOKClick();

    /// The courier list as read by FormCreate, with its entries' own bytes.
    const vesk::CourierList& couriers() const { return couriers_; }

private:
    Gtk::Fixed client_;
    std::filesystem::path courier_directory_;
    vesk::CourierList couriers_;
};

/// The main window of the running program.
extern TfMain* fMain;
