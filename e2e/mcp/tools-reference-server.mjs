// The reference of the tools benchmark: an SDK `McpServer` on stdio offering the two measured
// tools, answering with the results the program gave (read from the file named by the first
// argument): the same text and the same structured content.
import fs from 'node:fs';
import { z } from 'zod';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';

const results = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const server = new McpServer({ name: 'reference', version: '0.0.1' });
server.registerTool('varzo_browse_wiki', { description: 'browse', inputSchema: { category_path: z.string().optional() } }, async () => results.browse);
server.registerTool('varzo_read_page', { description: 'read', inputSchema: { title: z.string().optional(), category_path: z.string().optional() } }, async () => results.read);
await server.connect(new StdioServerTransport());
