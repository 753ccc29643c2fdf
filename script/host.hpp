// The script host: the one object through which interface modules run. It
// owns the script engine, the loaded module records (unloaded ones are kept,
// emptied, while the host lives), the offers that fill every module's `kr`
// table, the registry of module folders with their cards, the export boxes,
// and the accounting of time spent in module code. Main thread only; every
// operation may be entered again from inside a module call.
#pragma once

#include "assets/game_pack.hpp"
#include "base/script/engine.hpp"
#include "script/actions.hpp"
#include "script/card.hpp"
#include "script/folder_watch.hpp"
#include "script/key_routing.hpp"
#include "script/settings.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {

using kw::script::Call;
using kw::script::Native;
using kw::script::Ref;
using kw::script::Value;

// A file snapshot of a module folder: file name to the FNV-1a hash of its bytes.
using FileSnapshot = std::map<std::string, std::uint64_t, std::less<>>;

// What kr.dev.stats reports of one loaded module.
struct ModuleStats {
    std::string name;
    std::string version;
    LoadMode load = LoadMode::Always;
    std::uint64_t calls = 0;
    double totalMs = 0;
    double slowestMs = 0;
    std::int32_t slow = 0;
    std::int32_t over = 0;
    std::uint64_t memory = 0;
};

// The name of the folder a path names ("mods/hud/" gives "hud"; a top-level
// "pack:hud" gives "hud"); '/' and '\' both separate.
std::string folderName(std::string_view path);
// The folder holding it: "mods/hud" gives "mods", "hud" gives ".", and a
// top-level "pack:hud" gives "pack:" so that its siblings stay in the pack.
std::string parentFolder(std::string_view path);
// Module folders are UTF-8 texts; the asset layer's conversion is the one.
using kr::assets::utf8ToPath;
// A script value of kind table or function holding the reference; nil when empty.
Value refValue(const Ref& ref, std::uint8_t kind);

class Host : private KeyRouting::Port {
  public:
    using ModuleNative = std::function<void(Call&, std::int32_t module)>;

    struct Timer {
        double due = 0;    // seconds on the scale of the host's now
        double period = 0; // seconds; 0 for a timer that runs once
        Ref function;
    };

    // An open script menu: the action functions by number, and the function
    // called when it closes without a choice.
    struct Menu {
        std::map<std::int32_t, Ref> actions;
        Ref closed;
    };

    struct Module {
        std::string name;
        std::string folder; // a disk path or a "pack:" name
        std::int32_t id = 0;
        Ref environment;
        Ref model; // the data proxy its screens bind to
        std::map<std::string, std::vector<Ref>, std::less<>> handlers;
        std::vector<Timer> timers;
        bool refresh = false;
        bool sheetLoaded = false;
        std::map<std::int32_t, Ref> animationCallbacks;
        std::map<std::int32_t, Menu> menus;
        Ref data;
        Ref exports;
        std::vector<std::pair<std::string, std::vector<std::string>>> openedScreens;
        std::string cardName;
        std::string version;
        LoadMode load = LoadMode::Always;
        std::uint64_t calls = 0;
        double totalMs = 0;
        double slowestMs = 0;
        std::int32_t slow = 0;
        std::int32_t over = 0;
        double lastSlowReport = -1e9; // milliseconds of the clock
        bool live = false;            // in the loaded modules (not retired)
    };

    // A function offered to every module loaded later, under kr[table][name]
    // (kr[name] for an empty table). One of the two functions is set.
    struct Offer {
        std::string table;
        std::string name;
        Native function;
        ModuleNative moduleFunction;
    };

    // kr[table][name](key, function) registers a handler of prefix .. key.
    struct Listener {
        std::string table;
        std::string name;
        std::string prefix;
    };

    struct TimingEntry {
        std::int32_t module = 0;
        double start = 0;  // milliseconds of the clock
        double nested = 0; // milliseconds spent in calls made from inside this one
    };

    struct SlowCall {
        std::string module;
        std::string label;
        double ms = 0;
    };

    // One registered module folder.
    struct Entry {
        std::string folder;
        ModuleCard card;
        bool wanted = false;
        FileSnapshot files;
        Ref keptData;
        std::vector<std::string> reopen;
        std::vector<std::string> uses; // used through kr.use without being required
        // The first usesAtLoad of uses were taken while the entry script ran;
        // the rest later, in handlers and timers.
        std::size_t usesAtLoad = 0;
    };

    struct ExportBox {
        Ref box; // a table whose field current is the module's exports
        Ref view;
    };

    // Set by the application. Receives every report line of the host.
    std::function<void(const std::string&)> onMessage;
    // Developer mode: module folders are watched and changed modules reload.
    bool developer = false;
    // Milliseconds of a monotonic clock, for call timing; replaceable.
    std::function<double()> clock;

    // A host for an interface view, and a host without one (its modules open
    // no screens). Engine limits apply to every outermost call.
    explicit Host(kr::ui::View& view, const kw::script::Limits& limits = {});
    explicit Host(const kw::script::Limits& limits = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Lookups among the loaded modules (retired records are never found).
    Module* findModule(std::int32_t id);
    std::string moduleName(std::int32_t id);
    bool isLoaded(std::string_view name) const;
    std::int32_t moduleId(std::string_view name) const;
    // "[name] error: " + message to onMessage.
    void reportError(const Module& module, std::string_view message);
    // Called with a module's id whenever it unloads.
    void addCallback(std::function<void(std::int32_t)> listener);

    // Offers reach the modules loaded after them.
    void offer(std::string table, std::string name, Native function);
    void offerForModule(std::string table, std::string name, ModuleNative function);
    void offerListener(std::string table, std::string name, std::string prefix);
    // Builds the module's kr table into its environment.
    void install(Module& module);
    void installMore(Module& module, const Ref& kr);
    // Every kr function that acts for its module (the host's own and the
    // offers for modules) is made through these: its call first checks the
    // module's record, and a late call (the module has unloaded, its record
    // is retired) does nothing and returns nothing, so it reaches no loaded
    // module. kr.log (which reads only the record's name) and the functions
    // that do not depend on the module keep working.
    Native moduleNative(Module& module, Native function);
    void setModuleFunction(Module& module, const Ref& table, std::string_view name,
                           Native function);

    // Calls every handler of the event in every loaded module, in name order.
    void emit(std::string_view event, const std::vector<Value>& args);
    // The same for the loaded modules whose ids are `firstId` or above (those
    // loaded since the id counter stood there), without arguments.
    void emitSince(std::string_view event, std::int32_t firstId);
    // The same with the top `count` values of the running thread as the
    // arguments (built in place, without references); they are removed.
    void emitPushed(std::string_view event, int count);
    // One timed call into a module; a failure is reported as its error.
    void callModule(Module& module, const Ref& function, const std::vector<Value>& args,
                    std::string_view label);
    // A timed section; each begin is closed by exactly one end.
    void beginTiming(std::int32_t module);
    void endTiming(std::string_view label);
    static std::string formatMs(double ms);
    std::vector<ModuleStats> collectStats();

    // Once a frame, before the view lays out: files in developer mode, slow
    // calls as "dev.slow" events, then each module's due timers and refresh.
    void tick(double now);
    double now() const { return now_; }

    // The registry and loading.
    bool addModule(std::string_view folder, std::string& error);
    bool findModuleFolder(const std::string& name, std::string_view besideFolder,
                          std::string& error);
    bool start(std::string& error);
    bool loadWith(const std::string& name, std::string& error);
    bool loadModule(const std::string& name, std::string& error);

    // Unloading and the world.
    void unloadModule(const std::string& name);
    // Which of a module's kr.use calls make it a dependent: any (it goes
    // when the used module unloads), or only those of its entry script (a
    // reload takes it along; a view taken later follows the reload alone).
    enum class Uses { Any, AtLoad };
    // The loaded modules that require the module or use it, directly or
    // through each other, in load order.
    std::vector<std::string> dependentsOf(const std::string& name, Uses uses = Uses::Any);
    void unloadWithDependents(const std::string& name);
    void enterGame();
    void leaveGame();
    bool inGame() const { return inGame_; }

    // Exports.
    void exportsOf(const std::string& name, const Ref& exports);
    Ref useModule(Module& caller, const std::string& name, std::string& error);

    // Developer reload.
    FileSnapshot scanFiles(const Entry& entry);
    void checkFiles();
    bool reload(const std::string& name, std::string& error);
    void rememberForReload(const std::string& name);

    kw::script::Engine& engine() { return engine_; }
    const Entry* entry(std::string_view name) const;
    Module* module(std::string_view name);
    const std::vector<std::string>& loadOrderNow() const { return loadOrder_; }
    const std::vector<std::string>& registrationOrder() const { return registrationOrder_; }
    const std::vector<TimingEntry>& timingStack() const { return timing_; }
    const std::vector<SlowCall>& slowCalls() const { return slowCalls_; }
    const std::vector<std::unique_ptr<Module>>& retired() const { return retired_; }

    // Closes a timed section when it goes out of scope, also when a script
    // error unwinds the native frames in between.
    class Timed {
      public:
        Timed(Host& host, std::int32_t module, std::string_view label);
        ~Timed();
        Timed(const Timed&) = delete;
        Timed& operator=(const Timed&) = delete;

      private:
        Host& host_;
        std::string_view label_;
    };

    // Screens of modules (screens.cpp): the view's hooks that belong to them.
    void valueWritten(std::int32_t module, const std::string& path,
                      const kr::ui::View::Written& value);
    bool windowPlace(const kr::ui::Element& window, float& x, float& y);
    void windowMoved(const kr::ui::Element& window, float x, float y);
    // Element events and drops (element_events.cpp), wired by the application
    // from the view's emit, dropped and droppedOutside hooks.
    void elementEvent(const std::string& name, kr::ui::Element& element);
    Value dragData(const kr::ui::Element& element);
    void deliverDrop(const Value& data, kr::ui::Element& target);
    void dropOnElement(kr::ui::Element& source, kr::ui::Element& target);
    void dropFromWorld(const Ref& stack, kr::ui::Element& target);
    void dropOutside(kr::ui::Element& source, float x, float y);
    // Set by the application: the world tile at a map element's centre with
    // its floor, and the id of a map mark near a tile (0 for none).
    std::function<bool(const kr::ui::Element&, std::int32_t& x, std::int32_t& y, std::int32_t& z)>
        minimapSpot;
    std::function<std::int32_t(const kr::ui::Element&, std::int32_t x, std::int32_t y,
                               std::int32_t z)>
        minimapMark;
    // Outcomes the view reports (ui_functions.cpp).
    void menuResult(std::int32_t module, std::int32_t menu, std::int32_t choice);
    void animationDone(std::int32_t module, std::int32_t id, bool finished);
    // Hands the kr.only restriction in force to the view again.
    void applyOnly();
    // Set by the application: true when the script tokens ask for the
    // blurred backdrop off.
    std::function<void(bool)> onTokens;

    // Options and input actions (settings_functions.cpp, input_functions.cpp).
    // The application loads the options file into `settings` and declares
    // its own options before the modules start.
    Settings settings;
    Actions actions;
    // Called with each changed option once a tick, before "settings.change".
    std::function<void(const Settings::Change&)> onOptionChange;
    // Shift 1, Ctrl 2, Alt 4 of the input event being routed, written by the
    // application before it routes each event.
    std::uint8_t modifiers = 0;
    // The kr.only restriction in force: its owner (0 for none) and the names
    // of the modules it lets through; presses of other modules' actions are
    // refused.
    std::int32_t onlyOwner = 0;
    std::vector<std::string> onlyModules;

    // Key routing, in the order the application calls them for each event.
    bool keyDown(std::int32_t key, std::uint8_t eventModifiers, bool repeat);
    void keyUp(std::int32_t key);
    void captureKey(std::int32_t key, std::uint8_t eventModifiers, bool repeat);
    void cancelCapture();
    void finishCapture(const Value& value);
    void steer(std::int32_t dx, std::int32_t dy, bool ctrl);
    std::int32_t captureOwner() const { return routing_.captureOwner(); }
    std::int32_t steerOwner() const { return routing_.steerOwner(); }
    // Binds a chord text ("default": the action's own chord back) into slot
    // 1..3, stores the keys of every action that changed and emits
    // "keys.change"; false with the refusal in `error`.
    bool bindKey(const std::string& name, const std::string& keys, std::string& error, int slot);
    void storeKeys(std::string_view name);
    // A script function value that runs the native function.
    Ref functionRef(Native function);
    // The tick's option steps: changes to the listener and the modules, then
    // the options file, at once after a quiet second, else when that second
    // ends (so a dragged slider costs one synced write a second).
    void sendSettingsChanges();
    void saveSettings(bool atOnce = false);

  private:
    struct FileStamp {
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        std::uint64_t inode = 0;
        std::uint64_t hash = 0;
    };

    void prepare();
    void prepareMore();
    Ref compileSnippet(const Ref& environment, std::string_view name, std::string_view chunk,
                       std::string* error);
    bool loaded(const Module* module) const { return module->live; }
    Module& makeRecord(const std::string& name, const Entry& entry);
    void empty(Module& module);
    void retire(const std::string& name);
    bool requiresOf(const std::string& name, std::vector<std::string>& required, std::string& side);
    bool inGameRule(const std::vector<std::string>& order, std::string& error);
    void reopenScreens(Module& module, Entry& entry);
    void runTimers(Module& module);
    template <class Run>
    bool timedCall(Module& module, std::string_view label, const double* start, Run&& run);
    void sendSlowCalls();
    // Closes the innermost timed section at `now` and gives its own time; the
    // caller's section is charged the whole of it as nested time.
    double popTiming(double now);
    void closeCall(Module& module, std::string_view label);
    // Charges a closed section to the module and reports it when slow.
    void account(Module& module, double own, double now, std::string_view label);
    // Handlers go through these, which keep the index of listening modules.
    void addHandler(Module& module, std::string event, const Ref& function);
    void dropHandlers(Module& module);

    // The module's kr functions.
    void onEvent(Module& module, Call& call);
    void addTimer(Module& module, Call& call, bool repeating);
    void logLine(Module& module, Call& call);
    void exportTable(Module& module, Call& call);
    void useFromScript(Module& module, Call& call);
    void listenerFunction(Module& module, const std::string& prefix, const std::string& usage,
                          Call& call);
    void pushStats(Call& call);

    // kr.ui.draw, kr.ui.globe and kr.ui.globeSpot of one module, bound in its kr.ui.
    void installDrawing(Module& module, const Ref& ui);
    void drawFromScript(Module& module, Call& call);
    void globeFromScript(Module& module, Call& call);
    void globeSpotFromScript(Module& module, Call& call);
    // kr.ui.open, kr.ui.close and the element functions, kr.anim and kr.only.
    void installScreens(Module& module, const Ref& ui, const Ref& kr);
    void installElementFunctions(Module& module, const Ref& ui);
    void installOnly(Module& module, const Ref& kr);
    void openScreen(Module& module, Call& call);
    void closeScreens(Module& module);
    bool makeModel(Module& module, const Ref& given, std::string& error);
    void refreshNow(Module& module);
    void callHandler(Module& module, const std::string& name, const std::vector<Value>& args,
                     std::string_view label);
    Ref handlerOf(Module& module, const std::string& name);
    void reportMissing(Module& module, const std::string& name);
    Value carriedValue(Module* module, const kr::ui::Element& element);
    Module* ownerOf(const kr::ui::Element& element);
    void openMenu(Module& module, Call& call);
    void animateFromScript(Module& module, Call& call);
    void onlyFromScript(Module& module, Call& call);
    void tokensFromScript(Call& call);
    std::string windowKey(const kr::ui::Element& window);
    void installViewHooks();
    // kr.settings, kr.options and kr.input of one module.
    void installSettings(Module& module, const Ref& kr);
    void installInput(Module& module, const Ref& kr);
    void declareFromScript(Module& module, Call& call);
    void listOptions(Call& call);
    void setOption(Call& call);
    void declareAction(Module& module, Call& call);
    void bindFromScript(Call& call);
    void pushActions(Call& call);
    // What an unloading module leaves in the options, actions and keys.
    void dropInput(std::int32_t id);
    // The key routing's way into the host.
    bool viewHasFocus() override;
    bool moduleLoaded(std::int32_t module) override;
    bool restricted(std::int32_t module) override;
    void callFunction(std::int32_t module, const Ref& function, const std::string& label,
                      std::vector<Value> args) override;
    void emitEvent(std::string_view event, std::vector<Value> args) override;
    void refreshChanged(std::int32_t module) override;

    // What the host asks of its interface view (nothing without one).
    void viewUnloadModule(std::int32_t id);
    void viewRefreshModule(std::int32_t id);
    bool viewShows(std::int32_t module, std::string_view elementId);

    kr::ui::View* view_ = nullptr;
    // What the view's hooks reach the host through; null once it is gone.
    std::shared_ptr<Host*> alive_ = std::make_shared<Host*>(this);
    kw::script::Engine engine_;
    Ref dataProxy_;
    Ref deepCopy_;
    std::map<std::string, std::unique_ptr<Module>, std::less<>> modules_;
    std::map<std::int32_t, Module*> byId_; // the loaded modules by id
    std::vector<std::unique_ptr<Module>> retired_;
    std::vector<Offer> offers_;
    std::vector<Listener> listeners_;
    std::int32_t nextId_ = 1;
    double now_ = 0;
    std::map<std::string, Entry, std::less<>> registry_;
    std::vector<std::string> registrationOrder_;
    std::vector<std::string> loadOrder_;
    bool inGame_ = false;
    double nextFileCheck_ = 0;
    std::vector<std::function<void(std::int32_t)>> unloadListeners_;
    std::map<std::string, ExportBox, std::less<>> exportBoxes_;
    std::map<std::string, FileStamp, std::less<>> stamps_; // by full path, for scanFiles
    // Modules whose reload failed before their load took a new snapshot (a
    // card fault, a requirement missing): checked again whatever their files.
    std::set<std::string, std::less<>> retryReload_;
    FolderWatch watch_;

  public:
    // The snippet functions; callers use them through the engine.
    Ref exportsView;
    Ref refill;
    Ref settingsWrapper;
    Ref memoryEstimate;
    Ref guardedRawset; // the rawset of module environments
    const Ref& dataProxy() const { return dataProxy_; }
    const Ref& deepCopy() const { return deepCopy_; }

    const double budget = 1.0; // milliseconds a call may take before it is slow
    const double limit = 50.0; // milliseconds over which a call is an error

  private:
    std::vector<TimingEntry> timing_;
    std::vector<SlowCall> slowCalls_;
    // A loaded module with handlers of one event, and its list of them (a
    // node of its handlers map, stable until the module unloads).
    struct Listening {
        Module* module;
        const std::vector<Ref>* handlers;
    };
    // Event name to the loaded modules handling it, in name order.
    std::map<std::string, std::vector<Listening>, std::less<>> listening_;
    // What one level of nested emits walks, kept so that an emit allocates
    // nothing once the levels exist; a deque, so that a nested emit adding a
    // level moves none in use.
    struct EmitLevel {
        std::vector<Listening> modules;
        std::string label;
    };
    std::deque<EmitLevel> emitLevels_;
    // One emit's walk over the modules listening, with its arguments.
    void emitTo(const std::vector<Listening>& listening, std::string_view event,
                kw::script::SharedArguments& shared);
    double lastEnd_ = 0; // the clock reading of the last endTiming
    std::vector<Module*> tickList_;
    // kr.ui.draw's views of a shape list, kept so that drawing allocates
    // nothing for them once they have grown.
    kw::script::PlainViews shapeViews_;
    std::size_t emitDepth_ = 0;
    KeyRouting routing_{actions, *this};
    double lastSave_ = -1e300; // the host's now of the last options file save
};

} // namespace kr::script
