// The page's commands on the control channel and the other side's announcement and answers.
import assert from "node:assert/strict";
import { test } from "node:test";

import { ControlCommands } from "../../broker/web/control_commands.js";

function fakeChannel() {
  return {
    readyState: "open",
    sent: [],
    send(message) {
      this.sent.push(JSON.parse(message));
    },
    receive(message) {
      this.onmessage({ data: JSON.stringify(message) });
    },
  };
}

const timers = { setTimeout: () => 0, clearTimeout: () => {} };
const hello = (capabilities) => ({ v: 1, t: "hello", enabled: true, capabilities });

test("commands go out only once the other side takes control, numbered from 1", () => {
  let viewing = true;
  let changes = 0;
  const commands = new ControlCommands(timers, () => viewing, () => changes++);
  const channel = fakeChannel();
  commands.attach(channel);
  commands.sendTap(false, 0.5, 0.5);
  assert.equal(channel.sent.length, 0, "no hello yet");
  channel.receive(hello(["tap"]));
  assert.equal(changes, 1);
  assert.equal(commands.canSend, true);
  assert.equal(commands.canPaste, false, "no pasteText among the capabilities");
  commands.sendTap(true, 0.25, 0.75);
  commands.sendGlobalAction("home");
  assert.deepEqual(channel.sent.map((m) => [m.t, m.seq]), [["longPress", 2], ["global", 3]]);
  viewing = false;
  assert.equal(commands.canSend, false);
  commands.reset();
  viewing = true;
  assert.equal(commands.canSend, false, "a reset forgets the announcement");
  channel.receive(hello(["tap"]));
  commands.sendSwipe(0, 0, 1, 1, 100);
  assert.equal(channel.sent.at(-1).seq, 1);
});

test("a paste is answered by its own result, and a closed channel answers every waiting one", async () => {
  const commands = new ControlCommands(timers, () => true, () => {});
  const channel = fakeChannel();
  commands.attach(channel);
  assert.equal(await commands.sendClipboardText("x"), false, "not before the announcement");
  channel.receive(hello(["tap", "pasteText"]));
  assert.equal(commands.canPaste, true);

  const accepted = commands.sendClipboardText("first");
  const { seq } = channel.sent.at(-1);
  channel.receive({ v: 1, t: "pasteResult", seq: seq + 1, accepted: true });
  channel.receive({ v: 1, t: "pasteResult", seq, accepted: true });
  assert.equal(await accepted, true);

  const waiting = commands.sendClipboardText("second");
  channel.onclose();
  assert.equal(await waiting, false);
  assert.equal(commands.canSend, false);
});
