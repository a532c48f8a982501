'use strict';
// Boot, the setup wizard's report, Re-check, the update badge and the page-wide
// services (screens, navigation, toasts, links).

const { test } = require('node:test');
const { setup, assert, SERVICE_ORIGIN } = require('./harness.js');

const open = setup();

const NOT_READY = { api_key_configured: false, brand_configured: false, claude_installed: false, ready: false };
const TOOL_ONLY = { api_key_configured: false, brand_configured: false, claude_installed: true, ready: false };

test('at load the setup card shows and the onboarding card and main view do not', async () => {
  const env = await open({ handlers: { check_setup: () => new Promise(() => {}) } });
  const p = env.page;
  assert.equal(await env.visible('#setup-screen .setup-card'), true);
  assert.equal(await env.text('#claude-status-text'), 'Checking...');
  assert.equal(await env.visible('#app'), false);
  // Both cards are displayed; the body is one viewport high and does not scroll.
  const onboardingTop = await p.locator('#onboarding-screen').evaluate((el) => el.getBoundingClientRect().top);
  assert.ok(onboardingTop >= 720, 'onboarding card below the fold');
  assert.equal(await p.evaluate(() => getComputedStyle(document.body).overflow), 'hidden');
  assert.equal(await p.locator('#website-select option').count(), 1);
  assert.equal(await p.locator('#website-select option').first().textContent(), 'Select website...');
  // The four step-1 / step-2 buttons and checks in their initial state.
  assert.equal(await env.visible('#btn-install-claude'), false);
  assert.equal(await env.visible('#btn-recheck-claude'), false);
  assert.equal(await env.visible('#check-claude'), false);
  assert.equal(await env.visible('#device-code-display'), false);
  assert.equal(await p.locator('#btn-continue').isDisabled(), true);
  // The claude-md placeholder has four lines, the second empty.
  const placeholder = await p.locator('#setting-claude-md').getAttribute('placeholder');
  assert.deepEqual(placeholder.split('\n'), ['# Instructions for Claude', '', '- Always write in a professional tone',
    '- Include data and statistics when possible']);
  // Texts naming the service web site take its domain from the API object.
  assert.equal(await p.locator('#onboarding-screen .btn-primary').textContent(), 'Set up on vorna.test');
});

test('boot with the tool but no key shows the wizard with step 1 done and Get Started disabled', async () => {
  const env = await open({ handlers: { check_setup: () => TOOL_ONLY } });
  await env.waitFor(() => env.text('#app-version').then((t) => t === 'v0.5.4'), 'version label');
  assert.equal(await env.visible('#setup-screen'), true);
  assert.equal(await env.visible('#app'), false);
  assert.equal(await env.visible('#onboarding-screen'), false);
  assert.equal(await env.hasClass('#step-claude', 'done'), true);
  assert.equal(await env.text('#claude-status-text'), 'Installed and ready');
  assert.equal(await env.visible('#check-claude'), true);
  assert.equal(await env.hasClass('#step-apikey', 'done'), false);
  assert.equal(await env.text('#auth-status-text'), 'Connect to your account');
  assert.equal(await env.page.locator('#btn-continue').isDisabled(), true);
  assert.equal(env.callsOf('list_websites').length, 0);
  await env.waitForCalls('check_for_updates');
});

test('boot with ready and a website enters the main view and starts the chat before the version shows', async () => {
  const env = await open({});
  await env.waitForCalls('start_channel_session');
  await env.waitFor(() => env.text('#app-version').then((t) => t === 'v0.5.4'), 'version label');
  assert.equal(await env.visible('#app'), true);
  assert.equal(await env.visible('#setup-screen'), false);
  assert.equal(await env.visible('#loading-overlay'), false);
  const order = env.calls.map((c) => c.name);
  assert.ok(order.indexOf('list_websites') < order.indexOf('get_app_version'));
  assert.ok(order.indexOf('take_pending_deep_links') >= 0);
  assert.equal(order[0], 'event.listen', 'the deep-link listener is registered before boot');
  assert.equal(env.calls[0].args.name, 'deep-link-signal');
  assert.equal(order[1], 'check_setup');
});

test('boot with ready but no website shows onboarding and still drains deep links', async () => {
  const env = await open({ handlers: { list_websites: () => ({ data: [] }) } });
  await env.waitForCalls('take_pending_deep_links');
  await env.waitFor(() => env.visible('#onboarding-screen'), 'onboarding');
  assert.equal(await env.visible('#app'), false);
  assert.equal(env.callsOf('start_channel_session').length, 0);
  assert.equal(env.callsOf('get_home_dir').length, 0);
});

test('a failing check_setup logs, shows the initial wizard and skips the version', async () => {
  const env = await open({ handlers: { check_setup: () => { throw 'boom'; } } });
  await env.waitFor(() => env.consoleHas('Init error:'), 'console error');
  assert.ok(env.console.some((m) => m.type === 'error' && m.text.includes('Init error:') && m.text.includes('boom')));
  assert.equal(await env.visible('#setup-screen'), true);
  assert.equal(await env.text('#claude-status-text'), 'Checking...');
  assert.equal(await env.visible('#btn-install-claude'), false);
  assert.equal(await env.visible('#btn-recheck-claude'), false);
  assert.equal(await env.page.locator('#app-version').textContent(), '');
  assert.equal(env.callsOf('get_app_version').length, 0);
  assert.equal(env.callsOf('check_for_updates').length, 0);
});

test('Re-check: still missing, then a failure, then found with a key', async () => {
  let report = NOT_READY;
  const env = await open({ handlers: { check_setup: () => report } });
  const p = env.page;
  await env.waitFor(() => env.visible('#btn-recheck-claude'), 're-check button');
  assert.equal(await env.text('#claude-status-text'), 'Not detected \u2014 install it, then click Re-check');
  assert.equal(await env.visible('#btn-install-claude'), true);

  await p.click('#btn-install-claude');
  await env.waitForCalls('open_url');
  assert.match(env.callsOf('open_url')[0].args.url, /^https:\/\//);

  let release;
  env.handlers.check_setup = () => new Promise((r) => { release = () => r(report); });
  await p.click('#btn-recheck-claude');
  await env.waitText('#btn-recheck-claude', 'Checking\u2026');
  assert.equal(await p.locator('#btn-recheck-claude').isDisabled(), true);
  release();
  await env.waitText('#claude-status-text', 'Still not detected \u2014 restart Vorna after installing');
  assert.equal(await env.text('#btn-recheck-claude'), 'Re-check');
  assert.equal(await p.locator('#btn-recheck-claude').isEnabled(), true);

  env.handlers.check_setup = () => { throw 'no luck'; };
  await p.click('#btn-recheck-claude');
  await env.waitFor(() => env.consoleHas('recheckSetup failed:'), 'console error');
  assert.equal(await env.text('#claude-status-text'), 'Still not detected \u2014 restart Vorna after installing');
  await env.waitText('#btn-recheck-claude', 'Re-check');
  assert.equal(await p.locator('#btn-recheck-claude').isEnabled(), true);

  report = { api_key_configured: true, brand_configured: false, claude_installed: true, ready: true };
  env.handlers.check_setup = () => report;
  await p.click('#btn-recheck-claude');
  await env.waitFor(() => env.hasClass('#step-claude', 'done'), 'step 1 done');
  assert.equal(await env.text('#claude-status-text'), 'Installed and ready');
  assert.equal(await env.visible('#btn-recheck-claude'), false);
  assert.equal(await env.hasClass('#step-apikey', 'done'), true);
  assert.equal(await env.text('#auth-status-text'), 'Connected');
  assert.equal(await env.visible('#btn-signin'), false);
  assert.equal(await p.locator('#btn-continue').isEnabled(), true);

  // Get Started enters the main view.
  await p.click('#btn-continue');
  await env.waitForCalls('start_channel_session');
  assert.equal(await env.visible('#app'), true);
});

test('the update badge shows both versions as text and opens the product page', async () => {
  const env = await open({
    handlers: { check_for_updates: () => ({ updateAvailable: true, version: '0.6.0<b>' }) },
  });
  await env.waitFor(() => env.page.locator('.update-badge').count(), 'badge');
  assert.equal(await env.page.locator('#app-version').textContent(), 'v0.5.4 \u2B06 v0.6.0<b>');
  assert.equal(await env.page.locator('#app-version b').count(), 0);
  await env.page.click('.update-badge');
  await env.waitFor(() => env.callsOf('open_url').some((c) => c.args.url === SERVICE_ORIGIN + '/en/products/vorna-desktop'),
    'product page');
});

test('no badge when the update check fails or has no updateAvailable', async () => {
  for (const answer of [() => { throw 'offline'; }, () => ({ version: '9.9.9' })]) {
    const env = await open({ handlers: { check_for_updates: answer } });
    await env.waitForCalls('check_for_updates');
    await env.waitFor(() => env.text('#app-version').then((t) => t === 'v0.5.4'), 'version label');
    assert.equal(await env.page.locator('.update-badge').count(), 0);
  }
});

test('navigate switches content screens and sidebar items; Chat restarts the chat start', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  await p.click('.nav-item[data-screen="help"]');
  assert.equal(await env.visible('#screen-help'), true);
  assert.equal(await env.visible('#screen-chat'), false);
  assert.equal(await env.hasClass('.nav-item[data-screen="help"]', 'active'), true);
  assert.equal(await env.hasClass('.nav-item[data-screen="chat"]', 'active'), false);
  // The help screen scrolls inside the content area; the sidebar stays.
  const scrolled = await p.evaluate(() => {
    const main = document.querySelector('.main-content');
    main.scrollTop = 400;
    return { main: main.scrollTop, sidebar: document.querySelector('.sidebar').getBoundingClientRect().top };
  });
  assert.ok(scrolled.main > 0);
  assert.equal(scrolled.sidebar, 0);
  // Each screen opens at its top.
  const mainTop = () => p.evaluate(() => document.querySelector('.main-content').scrollTop);
  await p.click('.nav-item[data-screen="settings"]');
  assert.equal(await env.visible('#screen-settings'), true);
  assert.equal(await mainTop(), 0);
  await p.evaluate(() => { document.querySelector('.main-content').scrollTop = 600; });
  assert.ok(await mainTop() > 0);
  await p.click('.nav-item[data-screen="help"]');
  assert.equal(await mainTop(), 0);
  await p.click('.nav-item[data-screen="settings"]');
  await p.click('.nav-item[data-screen="chat"]');
  assert.equal(await env.visible('#chat-ui'), true);
  // The same folder's open session is reused: no second start.
  assert.equal(env.callsOf('start_channel_session').length, 1);
});

test('help links and the setup help link open the service pages', async () => {
  const env = await open({});
  const p = env.page;
  await env.waitForCalls('start_channel_session');
  await p.click('.nav-item[data-screen="help"]');
  for (const name of ['Full documentation', 'Open the dashboard', 'Contact Vorna']) {
    await p.click(`.help-links a:text-is("${name}")`);
  }
  await p.click('.nav-item[data-screen="settings"]');
  await p.click('.settings-desc a:has(.service-domain)');
  await p.click('.settings-desc a:text-is("Vorna dashboard")');
  await env.waitForCalls('open_url', 5);
  assert.deepEqual(env.callsOf('open_url').map((c) => c.args.url), [
    SERVICE_ORIGIN + '/docs', SERVICE_ORIGIN + '/dashboard', SERVICE_ORIGIN + '/contact',
    SERVICE_ORIGIN + '/dashboard/api-keys', SERVICE_ORIGIN + '/dashboard',
  ]);
  assert.equal(p.url().endsWith('/'), true, 'the page did not navigate');
});

test('a toast shows its text for 3000 ms, also after an earlier one; errors use the error colour', async () => {
  const env = await open({ handlers: { check_setup: () => NOT_READY } });
  const p = env.page;
  await env.waitFor(() => env.visible('#btn-recheck-claude'), 'wizard');
  env.handlers.save_api_key = () => { throw 'disk full'; };
  await p.click('.manual-key summary');
  await p.fill('#api-key-input', 'k');
  await p.click('.manual-key button');
  await env.waitFor(() => env.visible('#toast'), 'toast');
  assert.equal(await env.text('#toast'), 'Failed: disk full');
  const bg = await p.locator('#toast').evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(bg, 'rgb(185, 28, 28)');
  await env.tick(2900);
  assert.equal(await env.visible('#toast'), true);
  await env.tick(200);
  assert.equal(await env.visible('#toast'), false);

  // A second toast within the first one's time is shown its own full 3000 ms.
  await p.click('.manual-key button');
  await env.waitFor(() => env.visible('#toast'), 'first toast');
  await env.tick(2000);
  env.handlers.save_api_key = () => null;
  await p.click('.manual-key button');
  await env.waitText('#toast', 'API key saved');
  await env.tick(2900);
  assert.equal(await env.visible('#toast'), true, 'still shown past the first toast\'s end');
  assert.equal(await env.text('#toast'), 'API key saved');
  await env.tick(200);
  assert.equal(await env.visible('#toast'), false);
});
