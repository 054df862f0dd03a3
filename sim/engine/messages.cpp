// User messages: their registration and the building of each message as sv_main checks it.

#include "sim/engine/sim_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Gives a linked name its existing id and any other name the next free one, from 64 up to 255. A
// name registered twice before EndFrame runs is not yet linked, so it gets two entries with two
// ids; once both are linked, the scan returns the earlier. 0 means refused, and uses up no id.
int SimEngine::RegisterUserMessage(const char *name, int size) {
    if (!name) return 0;
    for (const UserMessage &message : userMessages) {
        if (message.linked && message.name == name) return message.id;
    }
    // The engine refuses long names, bodies over its limit, and more ids than a byte holds.
    if (std::strlen(name) >= 15 || size > 192 || nextMessageId_ >= 256) return 0;
    userMessages.push_back({name, size, nextMessageId_, false});
    return nextMessageId_++;
}

void SimEngine::EndFrame() {
    for (UserMessage &message : userMessages) message.linked = true;
}

const UserMessage *SimEngine::UserMessageById(int id) const {
    for (const UserMessage &message : userMessages) {
        if (message.id == id) return &message;
    }
    return nullptr;
}


// Checks the destination, target and type before it opens building_, so a refused call leaves the
// state as it was, including a message already open. Types below 64 need no registration and keep
// an empty name.
void SimEngine::BeginMessage(int dest, int type, const float *, edict_t *target) {
    const bool toOne = dest == MSG_ONE || dest == 8;  // MSG_ONE_UNRELIABLE
    if (building_) return Fatal("MessageBegin while a message is still open");
    if (toOne && !target) return Fatal("MessageBegin to one client without an entity");
    if (!toOne && target) return Fatal("MessageBegin with an entity for a destination that takes none");
    if (type == 0) return Fatal("MessageBegin with message type 0");
    if (type >= 64 && !UserMessageById(type)) return Fatal("MessageBegin with unregistered type " + std::to_string(type));
    const UserMessage *user = UserMessageById(type);
    building_ = EngineMessage{.dest = dest, .type = type, .name = user ? user->name : "",
                              .target = target ? NumberOf(target) : -1};
}

void SimEngine::WriteArgument(MessageArgument argument) {
    if (!building_) return Fatal("a message argument written outside a message");
    std::vector<unsigned char> &body = building_->body;
    // Appends the low bytes, lowest first: 300 as a Short becomes 0x2C, 0x01. Higher bits are
    // dropped, while the argument kept beside the body holds the full integer.
    auto put = [&](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) body.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    switch (argument.kind) {
    case MessageArgument::Byte:
    case MessageArgument::Char: put(static_cast<unsigned>(argument.integer), 1); break;
    case MessageArgument::Short:
    case MessageArgument::Entity: put(static_cast<unsigned>(argument.integer), 2); break;
    case MessageArgument::Long: put(static_cast<unsigned>(argument.integer), 4); break;
    case MessageArgument::Angle:
        // A turn is 256 steps: 90 degrees gives 64, and -90 gives -64, which goes out as the byte
        // 192. Going through a signed integer keeps negative angles defined.
        put(static_cast<unsigned>(static_cast<long long>(std::fmod(double{argument.real}, 360.0) * 256.0 / 360.0)), 1);
        break;
    // Eighths of a unit, cut toward zero: 100.5 becomes 804, written as 0x24, 0x03.
    case MessageArgument::Coord: put(static_cast<unsigned>(static_cast<int>(argument.real * 8.0f)), 2); break;
    case MessageArgument::String:
        body.insert(body.end(), argument.text.begin(), argument.text.end());
        body.push_back(0);
        break;
    }
    // Moved only now, since the String case above still reads its text.
    building_->arguments.push_back(std::move(argument));
}

void SimEngine::EndMessage() {
    if (!building_) return Fatal("MessageEnd with no message open");
    EngineMessage message = std::move(*building_);
    // Closed before the checks below, so a message that fails one does not block the next
    // BeginMessage.
    building_.reset();
    // A copy, because the checks and the delivery still need the message.
    sent.push_back(message);
    if (message.body.size() > 512) return Fatal("message buffer overflow in " + message.name);
    edict_t *target = message.target >= 0 ? Edict(message.target) : nullptr;
    // Messages to bots never reach the wire, whatever their size.
    if (target && (target->v.flags & FL_FAKECLIENT)) return;
    if (const UserMessage *user = UserMessageById(message.type)) {
        const int size = static_cast<int>(message.body.size());
        if (user->size == -1 && size > 192) {
            return Fatal("Refusing to send user message " + user->name + " of " + std::to_string(size) +
                         " bytes to client, user message size limit is 192 bytes");
        }
        if (user->size != -1 && size != user->size) {
            return Fatal("user message " + user->name + " of " + std::to_string(size) + " bytes, registered as " +
                         std::to_string(user->size));
        }
    }
    if (message.dest == MSG_ONE || message.dest == 8) {
        Client *client = ClientOf(target);
        if (!client) return Fatal("a message to one client sent to an entity that is not a client");
        // A client that is not connected gets nothing, and this is no fault.
        if (client->connected) client->received.push_back(std::move(message));
        return;
    }
    // Every other destination goes to all connected clients but bots, each with its own copy; slot
    // 0 is entity 1.
    for (int slot = 0; slot < MaxClients; ++slot) {
        if (clients[slot].connected && !(Edict(slot + 1)->v.flags & FL_FAKECLIENT)) clients[slot].received.push_back(message);
    }
}
