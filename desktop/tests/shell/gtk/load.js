// The load of the window tests under a heavy, misbehaving service, as the page
// drives it: the body of an async function that answers what each kind of call
// got. Run by load_test.cpp and by the end-to-end test tests/e2e/test_load.py.
const invoke = window.__VORNA__.core.invoke;
const settle = (p, seen) => p.then(seen, (e) => 'err ' + e);
// An immediate command asked while the held calls fail, one after another.
const during = [];
const held = [];
for (let i = 0; i < 100; i++) {
  held.push(settle(invoke('poll_device_code', {code: 'hold'}), () => 'answered').then((outcome) => {
    if (during.length < 3) during.push(settle(invoke('get_app_version'), (v) => 'ok ' + v));
    return outcome;
  }));
}
const files = Promise.all(['get_claude_md', 'check_setup', 'list_custom_skills', 'get_app_version']
    .map((name) => settle(invoke(name), () => 'ok')));
const now = await settle(invoke('get_app_version'), (v) => 'ok ' + v);
const large = await Promise.all(Array.from({length: 8}, () => settle(invoke('poll_device_code', {code: 'large'}),
    (v) => Array.isArray(v) && v.every((x) => x === 0) ? 'zeros ' + v.length : 'other ' + typeof v)));
const outcomes = {};
for (const outcome of await Promise.all(held)) outcomes[outcome] = (outcomes[outcome] || 0) + 1;
return {now, files: await files, large, held: outcomes, during: await Promise.all(during)};
