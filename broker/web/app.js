// The page: the form, the status card and the remote screen, wired to one ViewerSession at a
// time.

import { DeviceIdError, normalizeDeviceId, randomDeviceId } from "./device_id.js";
import { ControlArgumentError } from "./control_protocol.js";
import { RemotePointerMapper } from "./pointer_mapper.js";
import { ViewerSession } from "./session.js";
import { viewFor } from "./view_state.js";

const $ = (id) => document.getElementById(id);
const pages = { form: $("form-page"), status: $("status-page"), viewer: $("viewer-page") };
const video = $("remote-video");
const messageBar = $("message-bar");
const messageMs = 2000;

let session = null;
let targetId = null;
let shown = null;
let pasting = false;
let messageTimer = null;
const mapper = new RemotePointerMapper();

function show(name) {
  for (const [key, page] of Object.entries(pages)) {
    page.hidden = key !== name;
  }
  if (shown !== name) {
    shown = name;
    // Focus follows the page, so a keyboard or a screen reader lands on what just appeared.
    ({ form: $("remote-id"), status: $("status-title"), viewer: video })[name].focus();
  }
}

function showMessage(text) {
  clearTimeout(messageTimer);
  messageBar.textContent = text;
  messageBar.hidden = false;
  messageTimer = setTimeout(() => {
    messageBar.hidden = true;
  }, messageMs);
}

function render() {
  const view = viewFor(session, targetId);
  if (view.kind === "viewing") {
    if (video.srcObject !== session.stream) {
      video.srcObject = session.stream;
    }
    const canControl = session.canSendRemoteControl;
    for (const id of ["back", "home", "recents"]) {
      $(id).disabled = !canControl;
    }
    $("paste").disabled = !session.canPasteRemoteClipboard || pasting;
    video.classList.toggle("controlling", canControl);
    show("viewer");
    return;
  }
  video.srcObject = null;
  mapper.cancelAll();
  $("status-indicator").className = `indicator ${view.kind}`;
  $("status-title").textContent = view.title;
  $("status-target").textContent = targetId;
  $("status-body").textContent = view.body;
  show("status");
}

function connect(event) {
  event.preventDefault();
  const error = $("form-error");
  let id;
  try {
    id = normalizeDeviceId($("remote-id").value);
  } catch (failure) {
    if (!(failure instanceof DeviceIdError)) {
      throw failure;
    }
    error.textContent = failure.message;
    $("remote-id").focus();
    return;
  }
  const password = $("password").value;
  if (password.length === 0) {
    error.textContent = "Enter the remote device password.";
    $("password").focus();
    return;
  }
  error.textContent = "";
  $("remote-id").value = id;
  $("password").value = "";
  targetId = id;
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  session = new ViewerSession({
    brokerUrl: `${scheme}//${location.host}/ws`,
    deviceId: randomDeviceId(),
    subtle: crypto.subtle,
  });
  session.addEventListener("change", render);
  session.start(id, password);
  render();
}

function leave() {
  session?.close();
  session = null;
  show("form");
}

// ---- input on the remote screen -----------------------------------------------------------------

function geometry(event) {
  const box = video.getBoundingClientRect();
  return {
    point: { x: event.clientX - box.left, y: event.clientY - box.top },
    area: { width: box.width, height: box.height },
    picture: { width: video.videoWidth, height: video.videoHeight },
  };
}

function send(gesture) {
  if (gesture?.tap) {
    session.sendTap(gesture.tap.longPress, gesture.tap.x, gesture.tap.y);
  } else if (gesture?.swipe) {
    const { x1, y1, x2, y2, durationMs } = gesture.swipe;
    session.sendSwipe(x1, y1, x2, y2, durationMs);
  }
}

video.addEventListener("pointerdown", (event) => {
  event.preventDefault();
  video.focus();
  if (!session?.canSendRemoteControl) {
    return;
  }
  const { point, area, picture } = geometry(event);
  mapper.press(event.pointerId, event.buttons, point, area, picture);
  // The release comes here even off the video, and maps to nothing there.
  video.setPointerCapture(event.pointerId);
});
video.addEventListener("pointerup", (event) => {
  if (!session) {
    return;
  }
  const { point, area, picture } = geometry(event);
  send(mapper.release(event.pointerId, point, area, picture, session.canSendRemoteControl));
});
video.addEventListener("pointercancel", (event) => mapper.cancel(event.pointerId));
video.addEventListener("contextmenu", (event) => event.preventDefault());
video.addEventListener(
  "wheel",
  (event) => {
    event.preventDefault();
    if (!session) {
      return;
    }
    const { point, area, picture } = geometry(event);
    const swipe = mapper.wheel(event.deltaY, point, area, picture, session.canSendRemoteControl);
    if (swipe) {
      session.sendSwipe(swipe.x1, swipe.y1, swipe.x2, swipe.y2, swipe.durationMs);
    }
  },
  { passive: false },
);

async function pasteFromPc() {
  if (pasting || !session?.canPasteRemoteClipboard) {
    return;
  }
  pasting = true;
  render();
  const current = session;
  try {
    let value;
    try {
      value = await navigator.clipboard.readText();
    } catch {
      showMessage("Could not read text from the PC clipboard.");
      return;
    }
    if (current !== session) {
      return;
    }
    if (!value) {
      showMessage("The PC clipboard does not contain text.");
      return;
    }
    if (!session.canPasteRemoteClipboard) {
      showMessage("The remote session is no longer interactive.");
      return;
    }
    let accepted = false;
    try {
      accepted = await session.sendClipboardText(value);
    } catch (failure) {
      if (failure instanceof ControlArgumentError) {
        showMessage("The clipboard text is too large or contains unsupported characters.");
        return;
      }
    }
    showMessage(
      accepted
        ? "Pasted the PC clipboard into the remote field."
        : "Could not paste. Select an editable field on the remote device and try again.",
    );
  } finally {
    pasting = false;
    if (session) {
      render();
    }
  }
}

document.addEventListener("keydown", (event) => {
  const isPaste = event.code === "KeyV" && event.ctrlKey && !event.shiftKey && !event.altKey &&
    !event.metaKey;
  if (isPaste && shown === "viewer") {
    event.preventDefault();
    pasteFromPc();
  }
});

$("back").addEventListener("click", () => session?.sendGlobalAction("back"));
$("home").addEventListener("click", () => session?.sendGlobalAction("home"));
$("recents").addEventListener("click", () => session?.sendGlobalAction("recents"));
$("paste").addEventListener("click", pasteFromPc);
$("disconnect").addEventListener("click", () => session?.endSession(true));
$("status-close").addEventListener("click", leave);
$("connect-form").addEventListener("submit", connect);
window.addEventListener("pagehide", () => session?.close());

if (!window.isSecureContext || !globalThis.crypto?.subtle) {
  $("insecure").hidden = false;
  $("connect").disabled = true;
}
show("form");
