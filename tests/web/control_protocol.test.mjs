// The control messages as the program encodes and checks them.
import assert from "node:assert/strict";
import { test } from "node:test";

import * as control from "../../broker/web/control_protocol.js";

test("commands are written in the program's key order", () => {
  assert.equal(control.tap(1, 0.25, 0.5, false), '{"v":1,"t":"tap","seq":1,"x":0.25,"y":0.5}');
  assert.equal(control.tap(2, 1, 0, true), '{"v":1,"t":"longPress","seq":2,"x":1,"y":0}');
  assert.equal(
    control.swipe(3, 0.1, 0.2, 0.3, 0.4, 10),
    '{"v":1,"t":"swipe","seq":3,"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"durationMs":80}',
  );
  assert.match(control.swipe(3, 0, 0, 1, 1, 5000), /"durationMs":3000\}$/u);
  assert.equal(control.global("home", 4), '{"v":1,"t":"global","seq":4,"action":"home"}');
  assert.equal(control.pasteText(5, "a\tb"), '{"v":1,"t":"pasteText","seq":5,"text":"a\\tb"}');
});

test("paste text within the rules, and refused past them", () => {
  assert.ok(control.pasteText(1, "é".repeat(4096)));
  for (const [sequence, text, message] of [
    [0, "a", "Must be positive."],
    [1, "", "Must be non-empty printable text no larger than 8192 UTF-8 bytes."],
    [1, "é".repeat(4096) + "a", "Must be non-empty printable text no larger than 8192 UTF-8 bytes."],
    [1, "a\u001bb", "Must be non-empty printable text no larger than 8192 UTF-8 bytes."],
    [1, "a\u007f", "Must be non-empty printable text no larger than 8192 UTF-8 bytes."],
  ]) {
    assert.throws(
      () => control.pasteText(sequence, text),
      (e) => e instanceof control.ControlArgumentError && e.message === message,
    );
  }
  assert.ok(control.pasteText(1, "line\r\nnext"));
});

test("incoming messages are checked as the program checks them", () => {
  const valid = [
    '{"v":1,"t":"hello","enabled":true,"capabilities":["tap","pasteText"]}',
    '{"v":1,"t":"hello","enabled":false}',
    '{"v":1.0,"t":"tap","seq":3,"x":1,"y":0}',
    '{"v":1,"t":"tap","seq":3,"x":0.5,"y":0.5,"extra":1}',
    '{"v":1,"t":"pasteResult","seq":7,"accepted":false}',
  ];
  const invalid = [
    "",
    "[]",
    "not json",
    '{"v":2,"t":"hello","enabled":true}',
    '{"v":1,"t":"hello","enabled":"true"}',
    '{"v":1,"t":"tap","seq":3.0,"x":0.5,"y":0.5}',
    '{"v":1,"t":"tap","seq":3,"x":1.0001,"y":0.5}',
    '{"v":1,"t":"tap","seq":3,"x":0.5,"y":-0.1}',
    '{"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":79}',
    '{"v":1,"t":"global","seq":1,"action":"menu"}',
    '{"v":1,"t":"pasteText","seq":1,"text":"a","extra":1}',
    '{"v":1,"t":"pasteResult","seq":0,"accepted":true}',
    '{"v":1,"t":"pasteResult","seq":1,"accepted":"yes"}',
    '{"v":1,"t":"unknown","seq":1}',
    `{"v":1,"t":"hello","enabled":true,"pad":"${"a".repeat(24576)}"}`,
  ];
  for (const text of valid) assert.ok(control.decode(text), text);
  for (const text of invalid) assert.equal(control.decode(text), null, text.slice(0, 80));
});
