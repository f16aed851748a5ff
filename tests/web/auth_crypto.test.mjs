// The proof through Web Crypto against the C++ implementation's own test vectors.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createProof, pbkdf2HmacSha256 } from "../../broker/web/auth_crypto.js";

const { subtle } = globalThis.crypto;
const bytes = (text) => new TextEncoder().encode(text);
const hex = (array) => Buffer.from(array).toString("hex");

test("PBKDF2 matches the published vectors", async () => {
  // RFC 7914, section 11.
  assert.equal(
    hex(await pbkdf2HmacSha256(subtle, bytes("passwd"), bytes("salt"), 1, 64)),
    "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc" +
      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783",
  );
  assert.equal(
    hex(await pbkdf2HmacSha256(subtle, bytes("Password"), bytes("NaCl"), 80000, 64)),
    "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56" +
      "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d",
  );
});

test("the proof equals the program's for the same inputs", async () => {
  const proof = await createProof(subtle, "NC-26TMP-XWF5B-AB2", "n".repeat(32), "pässwörd", "session-1");
  assert.equal(proof, "5dd527f812c8bcd6522c557515245e96ae195a97ff866ed9f71de1f8e5be99dd");
});

test("every input and their order change the proof", async () => {
  const base = await createProof(subtle, "NC-A", "nonce", "password", "session");
  assert.match(base, /^[0-9a-f]{64}$/u);
  const variants = await Promise.all([
    createProof(subtle, "NC-B", "nonce", "password", "session"),
    createProof(subtle, "NC-A", "nonce2", "password", "session"),
    createProof(subtle, "NC-A", "nonce", "password2", "session"),
    createProof(subtle, "NC-A", "nonce", "password", "session2"),
    createProof(subtle, "NC-A", "session", "password", "nonce"),
  ]);
  for (const variant of variants) assert.notEqual(variant, base);
});
