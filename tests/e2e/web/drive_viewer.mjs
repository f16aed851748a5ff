// Drives the web viewer in Debian's Chromium, headless, as a person would: types the device ID
// and password, presses the button, reads the page. Prints what the page shows, one line each,
// for the end-to-end tests to wait for:
//   card TITLE|BODY          the status card, whenever it changes
//   viewing WxH R,G,B        the remote screen shows a picture of that size, with the colour
//                            a quarter across and down it (clear of a pointer in the middle)
//   first picture N ms after the button
//                            when the first session's first picture was shown, from the press
//   control                  the toolbar's buttons are enabled (the host accepts control)
//   notice TEXT              the secure-context notice (with --insecure)
// and takes commands on standard input, one a line: "tap X Y" (a click at that remote
// position), "disconnect", "screenshot FILE", "quit".
//
//   drive_viewer.mjs URL DEVICE_ID PASSWORD [--insecure] [--size WxH]
// --insecure opens the page as an ordinary browser would over plain HTTP from another machine;
// otherwise the test's origin counts as secure.
import { createInterface } from "node:readline";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { chromium } from "playwright-core";

const [url, deviceId, password, ...options] = process.argv.slice(2);
const insecure = options.includes("--insecure");
const sizeOption = options[options.indexOf("--size") + 1];
const [width, height] = options.includes("--size") ? sizeOption.split("x").map(Number) : [1280, 720];
const origin = new URL(url).origin;
const profile = mkdtempSync(join(tmpdir(), "norvu-chromium-"));

// Nothing leaves the machine: no background services, no sign-in, no updates, no metrics.
const args = [
  "--no-sandbox",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-default-apps",
  "--disable-sync",
  "--disable-domain-reliability",
  "--disable-breakpad",
  "--metrics-recording-only",
  "--no-pings",
  "--disable-features=WebRtcHideLocalIpsWithMdns,MediaRouter,OptimizationHints,Translate",
  "--autoplay-policy=no-user-gesture-required",
];
if (!insecure) {
  args.push(`--unsafely-treat-insecure-origin-as-secure=${origin}`);
}

const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.NORVU_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args,
  viewport: { width, height },
});
const page = browser.pages()[0] ?? (await browser.newPage());
page.on("pageerror", (error) => console.error(`page error: ${error.message}`));

async function finish(code) {
  await browser.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
  process.exit(code);
}
// Ended from outside, it still leaves no browser and no profile behind.
process.on("SIGTERM", () => finish(0));

await page.goto(url);
if (insecure) {
  const notice = page.locator("#insecure");
  await notice.waitFor({ state: "visible", timeout: 10000 });
  const disabled = await page.locator("#connect").isDisabled();
  console.log(`notice ${(await notice.innerText()).replace(/\s+/gu, " ").trim()}${disabled ? " [button disabled]" : ""}`);
  await finish(0);
}

await page.getByLabel("Remote device ID").fill(deviceId);
await page.getByLabel("Password").fill(password);
// The moments of the press and of the first picture shown, on the page's own clock.
await page.evaluate(() => {
  const video = document.getElementById("remote-video");
  document.getElementById("connect").addEventListener(
    "click",
    () => {
      window.norvuPressedAt = performance.now();
      video.requestVideoFrameCallback((shownAt) => {
        window.norvuFirstPictureAt = shownAt;
      });
    },
    { capture: true },
  );
});
await page.getByRole("button", { name: "Request secure connection" }).click();

// The card and the screen, polled: what changed is printed.
let last = "";
let viewing = false;
let control = false;
let timed = false;
const poll = setInterval(async () => {
  try {
    const state = await page.evaluate(() => {
      const shown = (id) => !document.getElementById(id).hidden;
      const video = document.getElementById("remote-video");
      if (shown("viewer-page")) {
        if (video.videoWidth === 0) {
          return { kind: "waiting" };
        }
        const canvas = document.createElement("canvas");
        canvas.width = video.videoWidth;
        canvas.height = video.videoHeight;
        const context = canvas.getContext("2d");
        context.drawImage(video, 0, 0);
        const [r, g, b] = context.getImageData(canvas.width / 4, canvas.height / 4, 1, 1).data;
        return {
          kind: "viewing",
          size: `${video.videoWidth}x${video.videoHeight}`,
          colour: `${r},${g},${b}`,
          control: !document.getElementById("back").disabled,
          firstPicture: window.norvuFirstPictureAt - window.norvuPressedAt,
        };
      }
      if (shown("status-page")) {
        const text = (id) => document.getElementById(id).textContent;
        return { kind: "card", line: `${text("status-title")}|${text("status-body")}` };
      }
      return { kind: "form" };
    });
    if (state.kind === "card" && state.line !== last) {
      last = state.line;
      viewing = false;
      control = false;
      console.log(`card ${state.line}`);
    } else if (state.kind === "viewing") {
      last = "";
      if (!viewing && !state.colour.startsWith("0,0,0")) {
        viewing = true;
        console.log(`viewing ${state.size} ${state.colour}`);
      }
      // Known once the page has shown the picture, which may come a poll after it is decoded.
      if (Number.isFinite(state.firstPicture) && !timed) {
        timed = true;
        console.log(`first picture ${Math.round(state.firstPicture)} ms after the button`);
      }
      // Always after "viewing": a host may announce control while the first picture is black.
      if (viewing && state.control && !control) {
        control = true;
        console.log("control");
      }
    }
  } catch {
    // The page is between states; the next poll reads it.
  }
}, 100);

const commands = createInterface({ input: process.stdin });
for await (const line of commands) {
  const [command, ...rest] = line.trim().split(/\s+/u);
  if (command === "tap") {
    const [x, y] = rest.map(Number);
    // Where that remote position is drawn in the letterboxed video.
    const point = await page.evaluate(([rx, ry]) => {
      const video = document.getElementById("remote-video");
      const box = video.getBoundingClientRect();
      const scale = Math.min(box.width / video.videoWidth, box.height / video.videoHeight);
      const left = box.left + (box.width - video.videoWidth * scale) / 2;
      const top = box.top + (box.height - video.videoHeight * scale) / 2;
      return { x: left + rx * video.videoWidth * scale, y: top + ry * video.videoHeight * scale };
    }, [x, y]);
    await page.mouse.click(point.x, point.y);
    console.log("tapped");
  } else if (command === "disconnect") {
    await page.getByRole("button", { name: "Disconnect" }).click();
  } else if (command === "screenshot") {
    await page.screenshot({ path: rest[0] });
    console.log(`screenshot ${rest[0]}`);
  } else if (command === "quit") {
    break;
  }
}
clearInterval(poll);
await finish(0);
