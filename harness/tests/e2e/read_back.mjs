// Reads a report file back with two JUnit parsers from the npm registry and compares
// what each makes of it with the run's own JSON event lines: the counts, and for every
// check its name, outcome, failure message, skip message and time. Prints one line per
// parser with what it compared, or every difference, and ends with 1 when there is one.
//
//   node read_back.mjs <events.jsonl> <report.xml>
//
// It lives beside the parsers' node_modules, which is where the imports are found.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { parse as junit2json } from 'junit2json';

const require = createRequire(import.meta.url);
const testResultsParser = require('test-results-parser');

const [eventsPath, reportPath] = process.argv.slice(2);
const events = readFileSync(eventsPath, 'utf8').split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));

// What the run had, by check name, in report order.
const firstLine = (text) => text.split('\n')[0];
const stopMessage = (stdout) => {
  const lines = (stdout ?? '').split('\n');
  const at = lines.findIndex((line) => /^thread '.*' \([0-9]+\) panicked at .*:$/.test(line));
  return at < 0 || at + 1 >= lines.length ? undefined : lines[at + 1];
};
const expected = [];
for (const event of events) {
  if (event.type === 'bench') {
    expected.push({ name: event.name, status: 'passed', median: event.median });
  } else if (event.type === 'test' && event.event !== 'started') {
    const status = { ok: 'passed', failed: 'failed', ignored: 'skipped' }[event.event];
    const item = { name: event.name, status, time: event.exec_time ?? 0 };
    if (status === 'failed') {
      item.message = event.reason ?? (event.message !== undefined ? firstLine(event.message) : stopMessage(event.stdout) ?? 'failed');
    }
    if (status === 'skipped') item.message = event.message;
    expected.push(item);
  }
}
const suite = events.find((event) => event.type === 'suite' && event.event !== 'started');
const count = (status) => expected.filter((item) => item.status === status).length;

const differences = [];
const compare = (parser, what, got, want) => {
  const same = typeof want === 'number' ? typeof got === 'number' && Math.abs(got - want) < 1e-9 : got === want;
  if (!same) differences.push(`${parser}: ${what} is ${JSON.stringify(got)}, the run had ${JSON.stringify(want)}`);
};

const xml = readFileSync(reportPath, 'utf8');

// junit2json: the document as objects, numbers converted.
{
  const parser = 'junit2json';
  const document = await junit2json(xml);
  const suites = document.testsuite ?? [];
  compare(parser, 'the number of suites', suites.length, 1);
  const read = suites[0] ?? {};
  compare(parser, 'tests', read.tests, expected.length);
  compare(parser, 'failures', read.failures, count('failed'));
  compare(parser, 'skipped', read.skipped, count('skipped'));
  compare(parser, 'errors', read.errors, 0);
  compare(parser, 'the suite time', read.time, suite.exec_time);
  const cases = read.testcase ?? [];
  compare(parser, 'the number of testcases', cases.length, expected.length);
  expected.forEach((want, i) => {
    const got = cases[i] ?? {};
    compare(parser, `testcase ${i} name`, got.name, want.name);
    const status = got.failure ? 'failed' : got.skipped ? 'skipped' : 'passed';
    compare(parser, `${want.name} outcome`, status, want.status);
    if (want.status === 'failed') compare(parser, `${want.name} failure message`, got.failure?.[0]?.message, want.message);
    if (want.status === 'skipped') compare(parser, `${want.name} skip message`, got.skipped?.[0]?.message, want.message);
    if (want.median !== undefined) {
      const property = (got.properties ?? []).find((p) => p.name === 'median_ns_per_iteration');
      compare(parser, `${want.name} median`, Number(property?.value), want.median);
      if (!(got.time > 0)) differences.push(`${parser}: ${want.name} has no wall time (${got.time})`);
    } else {
      compare(parser, `${want.name} time`, got.time, want.time);
    }
  });
  console.log(`${parser}: ${cases.length} testcases, ${read.failures} failures, ${read.skipped} skipped`);
}

// test-results-parser: a CI reporter's model, times in milliseconds.
{
  const parser = 'test-results-parser';
  const result = testResultsParser.parse({ type: 'junit', files: [reportPath] });
  compare(parser, 'passed', result.passed, count('passed'));
  compare(parser, 'failed', result.failed, count('failed'));
  compare(parser, 'skipped', result.skipped, count('skipped'));
  compare(parser, 'the suite duration', result.suites?.[0]?.duration / 1000, suite.exec_time);
  const cases = result.suites?.[0]?.cases ?? [];
  compare(parser, 'the number of cases', cases.length, expected.length);
  expected.forEach((want, i) => {
    const got = cases[i] ?? {};
    compare(parser, `case ${i} name`, got.name, want.name);
    compare(parser, `${want.name} status`, got.status, { passed: 'PASS', failed: 'FAIL', skipped: 'SKIP' }[want.status]);
    if (want.status === 'failed') compare(parser, `${want.name} failure`, got.failure, want.message);
    if (want.median !== undefined) {
      compare(parser, `${want.name} median`, got.metadata?.median_ns_per_iteration, want.median);
      if (!(got.duration > 0)) differences.push(`${parser}: ${want.name} has no wall time (${got.duration})`);
    } else {
      compare(parser, `${want.name} time`, got.duration / 1000, want.time);
    }
  });
  console.log(`${parser}: ${cases.length} cases, ${result.failed} failed, ${result.skipped} skipped`);
}

for (const difference of differences) console.log(difference);
process.exit(differences.length === 0 ? 0 : 1);
