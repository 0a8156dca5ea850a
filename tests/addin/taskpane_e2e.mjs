// Loads the task pane in headless Chromium from the running bridge server and saves time for an
// e-mail, with a small stand-in for the Office JavaScript API injected before the page's scripts.
//
//   node taskpane_e2e.mjs HTTPS_PORT HTTP_PORT SCREENSHOT
//
// The pane is opened at its production address, https://127.0.0.1:5056/taskpane.html, and calls
// the API at http://127.0.0.1:5055, so the server's origin rules apply unchanged. The test server
// listens on free ports instead: every request the browser makes to those two addresses is
// forwarded to them, with the browser's own headers (Origin included), and the real answers are
// handed back. Exits 0 when the pane showed the cases and confirmed the save.
import { chromium } from 'playwright-core';
import https from 'node:https';
import http from 'node:http';

const [httpsPort, httpPort, screenshot] = process.argv.slice(2);
if (!httpsPort || !httpPort) {
    console.error('usage: node taskpane_e2e.mjs HTTPS_PORT HTTP_PORT [SCREENSHOT]');
    process.exit(2);
}

const PANE_ORIGIN = 'https://127.0.0.1:5056';
const API_ORIGIN = 'http://127.0.0.1:5055';

function forward(route, targetPort, secure) {
    const request = route.request();
    const url = new URL(request.url());
    const body = request.postDataBuffer();
    const headers = { ...request.headers() };
    delete headers['host'];
    const options = {
        host: '127.0.0.1', port: Number(targetPort), path: url.pathname + url.search,
        method: request.method(), headers,
        // The test certificate is the server's own self-signed one.
        rejectUnauthorized: false,
    };
    return new Promise((resolve, reject) => {
        const sent = (secure ? https : http).request(options, (answer) => {
            const chunks = [];
            answer.on('data', (c) => chunks.push(c));
            answer.on('end', () => {
                route.fulfill({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks) })
                    .then(resolve, reject);
            });
        });
        sent.on('error', reject);
        if (body) sent.write(body);
        sent.end();
    });
}

const standIn = `
window.QuorvaneHost = {
  ready: () => Promise.resolve({ office_ready: true, host_name: 'Outlook on PC', host_version: '16.0.17928.20114',
                                 mailbox_1_5: true, account_type: 'office365' }),
  readItem: () => Promise.resolve({ kind: 'email', mode: 'read', item_id: 'AAMkAGI2TG93AAA=',
                                    sender_email: 'Client@Example.com', sender_name: 'A Client',
                                    subject: 'Deposition schedule', received: new Date('2026-03-14T10:00:00Z') }),
  onItemChanged: () => Promise.resolve(true),
};`;

const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
    const page = await browser.newPage({ viewport: { width: 360, height: 760 } });
    page.on('console', (m) => console.log('[page]', m.type(), m.text()));
    await page.addInitScript(standIn);
    // Office.js is not needed with the stand-in; nothing leaves this machine.
    await page.route('https://appsforoffice.microsoft.com/**', (r) => r.fulfill({ status: 200, body: '' }));
    await page.route(`${PANE_ORIGIN}/**`, (r) => forward(r, httpsPort, true));
    await page.route(`${API_ORIGIN}/**`, (r) => forward(r, httpPort, false));

    await page.goto(`${PANE_ORIGIN}/taskpane.html?manifest=2.0.9.0&build=4.0.0-20260812` +
                    '&command=MessageReadCommandSurface&pinning=declared');
    // The case list arrives from /email-context.
    await page.waitForFunction(() => document.querySelectorAll('#case option').length >= 2, null, { timeout: 20000 });
    const options = await page.$$eval('#case option', (os) => os.map((o) => o.textContent));
    console.log('cases:', JSON.stringify(options));
    if (!options.includes('Smith v. Jones')) throw new Error('the cases were not shown');

    await page.selectOption('#case', { label: 'Smith v. Jones' });
    await page.fill('#hours', '1.25');
    await page.fill('#memo', 'Reviewed the deposition schedule');
    await page.click('#save');
    await page.waitForFunction(() => /saved/i.test(document.querySelector('#status').textContent), null,
                               { timeout: 20000 });
    console.log('status:', await page.textContent('#status'));
    if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
} catch (error) {
    failed = true;
    console.error(error.message);
} finally {
    await browser.close();
}
process.exit(failed ? 1 : 0);
