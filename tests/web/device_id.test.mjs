// The typed ID normalised as the main window does, and this page's own ID.
import assert from "node:assert/strict";
import { test } from "node:test";

import { alphabet, DeviceIdError, normalizeDeviceId, randomDeviceId } from "../../broker/web/device_id.js";

test("a typed ID takes its normal form", () => {
  for (const [typed, normal] of [
    ["NC-26TMP-XWF5B-AB2", "NC-26TMP-XWF5B-AB2"],
    ["  nc-26tmp-xwf5b-ab2 ", "NC-26TMP-XWF5B-AB2"],
    ["26TMP XWF5B AB2", "NC-26TMP-XWF5B-AB2"],
    ["26tmpxwf5bab2", "NC-26TMP-XWF5B-AB2"],
    ["N C 2 6 T M P X W F 5 B A B 2", "NC-26TMP-XWF5B-AB2"],
  ]) {
    assert.equal(normalizeDeviceId(typed), normal, typed);
  }
});

test("anything else is refused with the main window's sentence", () => {
  const length = "Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN.";
  const character = "The Norvu device ID contains an invalid character.";
  for (const [typed, message] of [
    ["", length],
    ["NC-26TMP-XWF5B-AB", length],
    ["NC-26TMP-XWF5B-AB22", length],
    ["NC-26TMP-XWF5B-AB1", character],
    ["NC-26TMP-XWF5B-ABO", character],
    ["NC-26TMP-XWF5B-AB_", character],
    ["NC-26TMP-XWF5B-ABÄ", character],
  ]) {
    assert.throws(() => normalizeDeviceId(typed), (e) => e instanceof DeviceIdError && e.message === message, typed);
  }
});

test("the page's own ID is of the format, over the whole alphabet", () => {
  const seen = new Set();
  for (let i = 0; i < 200; i += 1) {
    const id = randomDeviceId();
    assert.match(id, /^NC-[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{3}$/u);
    assert.equal(normalizeDeviceId(id), id);
    for (const c of id.slice(3).replaceAll("-", "")) seen.add(c);
  }
  assert.equal(seen.size, alphabet.length);
  assert.equal(randomDeviceId((bytes) => bytes.fill(33)), "NC-BBBBB-BBBBB-BBB");
});
