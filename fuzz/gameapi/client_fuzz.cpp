// The client-side functions (language and time, data tables without a pack,
// robot input, the gamepad, the portal without a connection, the site
// functions over a link without an address, the update controls, the
// client, input and turn functions, the map and minimap over an empty
// world) on script values made from the bytes:
// nil, booleans, raw doubles, small and chosen numbers, short texts, key and
// modifier words, and small tables. A refused call must fail with the function's own text.
#include "fuzz/gameapi/client_words.hpp"
#include "gameapi/client_functions.hpp"
#include "gameapi/data_functions.hpp"
#include "gameapi/language_functions.hpp"
#include "gameapi/map_functions.hpp"
#include "gameapi/pad_functions.hpp"
#include "gameapi/portal_functions.hpp"
#include "gameapi/robot_functions.hpp"
#include "gameapi/site_functions.hpp"
#include "gameapi/update_functions.hpp"
#include "world/file_source.hpp"

#include <lua.hpp>

namespace {

using kr::script::Value;
using namespace fuzzclient;
using fuzzvalues::Bytes;

// Offers the client-side functions over local state and calls them with values decoded from the
// input. The constructor fills each context's callbacks and offers its functions, make turns bytes
// into script values, and the target loops over function, argument count and arguments. The first
// byte sets `seconds`, which drives the clock, the scales and the data callback. One instance
// serves all inputs, so state that isn't cleared at the end of an input carries into the next.
struct Client {
    // Members are built in the order they stand, so the host comes before the contexts that take
    // it, and the state a context is given comes before that context.
    kr::script::Host host;
    std::string code = "pt";
    kr::script::LanguageContext language{host};
    kr::script::RobotHands hands{host};
    double seconds = 0;
    kr::net::SiteLink link;
    kr::script::SiteContext site{host, link, kr::script::RunKind::Robot};
    std::vector<kr::script::PictureRequest> pictures;
    kr::net::Updater updater;
    kr::net::Updater::Settings updateSettings;
    kr::script::UpdateContext update{host, updater, updateSettings};
    std::string photo, notice;
    bool quit = false, hidden = false;
    double until = 0;
    float fitWidth = 0, fitHeight = 0;
    // pointerY starts at -3, above the render target; the bounds check after an input therefore
    // applies only while a warp is pending.
    std::int32_t fitOwner = 0, fps = 60, pointerX = 10, pointerY = -3;
    std::array<bool, 4> walking{};
    std::vector<std::int32_t> turns;
    kr::script::ClientContext client{host,
                                     photo,
                                     quit,
                                     {hidden, notice, until},
                                     {fitWidth, fitHeight, fitOwner},
                                     seconds,
                                     fps,
                                     walking,
                                     pointerX,
                                     pointerY};
    kr::script::SimulatedPad pad;
    kr::script::PadInput padInput;
    std::vector<kr::input::InputEvent> padQueue;
    kr::script::PadContext padContext{host, padInput, pointerX, pointerY, padQueue};
    kr::net::PortalLink portalLink;
    bool atPortal = true, viaPortal = true, leave = false;
    kr::script::PortalContext portal{host, portalLink, atPortal, viaPortal, leave};
    std::string keptAccount;
    kw::script::Ref kr;
    // Sprites and world come before the scene and the minimap built from them, and the minimap
    // before the map context that takes its address.
    kr::assets::Sprites sprites;
    kr::world::FileSource world;
    kr::MapScene scene{sprites, world};
    kr::world::Minimap minimap{sprites.table(), world, 16};
    std::uint32_t followId = 0;
    kr::script::MapContext map{host, scene, &minimap, followId, {}};

    // The callbacks capture `this`, so a Client must stay where it was built; the target holds it
    // by pointer. Each group's callbacks are set before the group is offered.
    Client() {
        host.onMessage = [](const std::string&) {};
        language.code = [this] { return code; };
        // A changed language stays for later calls and inputs, as nothing sets `code` back to
        // "pt".
        language.change = [this](const std::string& c) { code = c; };
        language.robotSeconds = [this] { return seconds; };
        kr::script::offerLanguage(language);
        // Gives -1, 0 or 1 by the first byte: 3 means 3000 seconds and -1, 4 gives 0, and 5 gives
        // 1.
        kr::script::offerData(host, nullptr, [this] { return int(seconds) % 3 - 1; });
        kr::script::offerRobotHands(hands);
        site.say = [](const std::string&) {};
        // Undoes the factor of 1000, so the scale is the first byte itself, from 0 to 255. Zero is
        // a scale the functions must cope with.
        site.scale = [this] { return float(seconds) / 1000.0f; };
        site.picture = [this](kr::script::PictureRequest r) {
            // The site functions have to settle size and name before they ask for a picture. The
            // bounds are inclusive: a width of 8 or 1600 passes, 7 or 1601 traps. The test comes
            // before the move that empties `r`.
            if (r.width < 8 || r.width > 1600 || r.height < 8 || r.height > 1200 ||
                !r.name.starts_with("web/"))
                __builtin_trap();
            pictures.push_back(std::move(r));
        };
        kr::script::offerSite(site);
        kr::script::offerUpdate(update);
        client.scale = [this] { return float(seconds) / 1000.0f; };
        client.turn = [this](std::int32_t d) {
            // game.turn has to refuse other directions itself; one that gets this far ends the
            // run.
            if (d < 0 || d > 3) __builtin_trap();
            turns.push_back(d);
        };
        kr::script::offerClientInput(client);
        kr::script::offerClientControls(client);
        kr::script::offerClientEnd(client);
        kr::script::offerRobotPad(host, pad);
        // The same 640 by 360 is used for the scene's rectangle and the pointer check, so the
        // three must change together.
        padContext.targetSize = [](std::int32_t& w, std::int32_t& h) { w = 640, h = 360; };
        padContext.rumble = [](double low, double high) {
            // Written as a negated range so that NaN traps too: each comparison with NaN is false,
            // and `low < 0 || low > 1` would let it through.
            if (!(low >= 0 && low <= 1 && high >= 0 && high <= 1)) __builtin_trap();
        };
        kr::script::offerPad(padContext);
        // Logins are taken without a connection: the account is kept.
        portal.login = [this](const std::string& account, kr::net::SecretBytes& password,
                              kr::script::KeepLogin) {
            // The password comes by reference, so wiping it here clears the caller's bytes as
            // well.
            password.wipe();
            keptAccount = account;
            return false;
        };
        // The account is the one login stored. Before a login, after forget or after a login with
        // an empty name, the result is false.
        portal.kept = [this](std::string& account, bool& keep) {
            account = keptAccount;
            keep = true;
            return !account.empty();
        };
        portal.forget = [this] { keptAccount.clear(); };
        kr::script::offerPortal(portal);
        scene.setRect(0, 0, 640, 360);
        kr::script::offerMap(map);
        kr = fuzzvalues::loadEmptyModule(host, "kr-fuzz-client");
    }

    Value make(Bytes& in, unsigned depth) {
        const unsigned kind = in.next() % kKinds;
        Value plain;
        if (fuzzvalues::plainValue(in, kind, kVocabulary, plain)) return plain;
        kw::script::Engine& e = host.engine();
        kw::script::Ref t = e.newTable();
        // The count byte is read even at kDeepest, where the table stays empty. A byte of 7 gives
        // 7 % 4 = 3 entries.
        for (int i = in.next() % (kMostEntries + 1); i > 0 && depth < kDeepest; --i) {
            // The value is read before its key, because its kind decides whether a key byte
            // follows.
            Value v = make(in, depth + 1);
            if (v.kind == Value::Table)
                e.setRef(t, kTableKey, v.ref);
            else
                e.set(t, kWords[in.next() % std::size(kWords)], v);
        }
        return Value(t);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and kept to the end of the process, so the functions aren't offered again for
    // each input.
    static Client* client = new Client;
    Bytes in{data, size};
    client->seconds = in.next() * 1000.0;
    while (in.n > 0) {
        // `own` is listed apart from the name because they can differ: robot.hold refuses with the
        // text of kr.robot.key.
        const auto& [name, own] = kFunctions[in.next() % std::size(kFunctions)];
        std::vector<Value> args;
        for (int i = in.next() % (kMostArgs + 1); i > 0; --i) args.push_back(client->make(in, 0));
        fuzzvalues::callChecked(client->host, client->kr, name, args, own);
    }
    // These lists would otherwise grow from input to input.
    client->hands.queue.clear();
    client->pictures.clear();
    client->turns.clear();
    client->padQueue.clear();
    // Inputs run in turn at the portal and away from it, starting with true.
    client->atPortal = !client->atPortal;
    // A pointer the pad moved stays on the render target.
    if (client->padInput.warpPending && (client->pointerX < 0 || client->pointerX > 639 ||
                                         client->pointerY < 0 || client->pointerY > 359))
        __builtin_trap();
    // The argument lists are gone by now, so a full collection can free the tables this input
    // made.
    lua_gc(client->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
